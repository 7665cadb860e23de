// The widget tags as an engine module: `dialog`, the engine's modal dialog,
// and `ime`, typing into an edit box over the game (`type` field) or into a
// bare line of text at the foot of the screen (any other type). While one is
// open it is the engine's text entry and is drawn above everything; its
// answer goes into the script's variables when it closes.
//
// Waits: the dialog holds the executor with the dialog wait and ends it when
// it closes. An edit box holds it with the operation wait, as other waits
// for an operation do; Enter ends the entry. When something else ends that
// wait first (a handler that jumps, a debug skip) the box closes with the
// text typed so far.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/geometry.h"
#include "platform/platform.h"
#include "script/engine_module.h"
#include "script/text_entry.h"

namespace velmora {

class CDialog;
class CTagCall;
class CTextField;
class CVelmora;
class CWidgetPainter;

class CWidgetModule : public IEngineModule, public ITextEntry {
public:
    // The face when system.ini names none (DIALOG_FONT).
    static constexpr const char* kDefaultFont = "IPAGothic";

    explicit CWidgetModule(CVelmora& engine);
    // The engine goes first: nothing is handed back to it.
    ~CWidgetModule() override;

    CModuleDescriptor Describe() override;
    // An open widget goes without storing anything.
    void Reset(bool reload) override;
    // Hands the widget the frame's window events; stores its answer and
    // resumes the executor when it closed.
    bool Update(uint32_t frameTime) override;

    void OnWindowEvent(const SWindowEvent& event) override;
    bool IsModal() const override { return m_dialog != nullptr; }
    void Dismiss() override;

    const std::shared_ptr<CDialog>& Dialog() const { return m_dialog; }
    const std::shared_ptr<CTextField>& Field() const { return m_field; }

private:
    // Offers this module as the text entry (or withdraws it); a modal one
    // takes the stage's pointer events too.
    void TakeTyping(bool take);
    struct STags;
    void OpenDialog(const CTagCall& call);
    void OpenEntry(const CTagCall& call);
    // Stores the answer, closes, and when resume is set ends the wait.
    void Finish(bool resume);
    void Close();
    // Whether the executor still waits for the edit box.
    bool WaitingForField() const;
    // The field's events: true when Enter ended the entry.
    bool FieldEvent(const SWindowEvent& event);
    const std::shared_ptr<CWidgetPainter>& Painter();
    TPointF GamePoint(int x, int y) const;
    // Reads before (UTF-8) and then the dialog's focused button or box aloud.
    void ReadFocus(const std::string& before);
    // Text input on, with the input method's candidates under the box.
    void StartTyping(const TRectF& box);

    CVelmora& m_engine;
    std::shared_ptr<CWidgetPainter> m_painter;
    std::shared_ptr<CDialog> m_dialog;
    std::shared_ptr<CTextField> m_field;
    std::string m_resultVariable;
    std::string m_textVariable;
    int m_textLimit = 0;
    // Where the executor stood when the box's wait began.
    std::string m_waitFile;
    uint32_t m_waitIndex = 0;
    size_t m_waitDepth = 0;
    std::vector<SWindowEvent> m_events;
    int m_spokenFocus = -1;
    TPointF m_pointer;
};

}  // namespace velmora
