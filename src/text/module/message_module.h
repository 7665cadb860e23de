// The message tags as an engine module: the message layers and the text
// tags that act on the current one, and the backlog. It answers the
// executor's questions about appearing text, shows the click-wait glyph,
// pages through the backlog for the play modes and answers the var
// queries about message layers, the backlog and fonts.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "script/backlog_view.h"
#include "script/engine_module.h"
#include "script/message_text.h"
#include "script/scene_record.h"
#include "text/module/message_state.h"

namespace velmora {

class CMessageModule : public IEngineModule, public IMessageText, public IBacklogView {
public:
    explicit CMessageModule(CVelmora& engine);
    ~CMessageModule() override;

    CModuleDescriptor Describe() override;
    // Offers the message text, the backlog view and the glyph cache.
    void Connect(CEngineServices& services, CEngineEvents& events) override;
    // Every message layer goes; the default font and the current layer are
    // the initial ones.
    void Reset(bool reload) override;
    // A backlog column bound into the tree scrolls with the wheel, the Up
    // and Down keys and dragging. A link the pointer comes onto is read
    // aloud.
    bool Update(uint32_t frameTime) override;
    bool SyncSlot(CSerializer& serializer) override;
    // Its scene: each message layer's page tags, replayed first.
    int ReplayOrder() const override { return 10; }
    bool SyncScene(CSerializer& serializer) override;
    void ReplayScene() override;

    // Waits for text to finish appearing or clearing.
    bool HoldsWait(const CCaret& caret) override;

    bool AppearDone() override;
    bool DisappearDone() override;
    void FinishAppear() override;
    // The text that starts to appear is also read aloud (not while skipping).
    void StartReveal(bool immediate) override;
    // Text printed since it was last read is read aloud here too.
    void ShowClickGlyph() override;
    void RemoveClickGlyph() override { m_state.RemoveClickGlyph(); }
    void RecordTag(const CScriptBlock& tag) override { m_state.Record(tag); }
    std::string ShownText() override;

    // The backlog screen over the message layer id; the current message
    // layer's text hides while it is open.
    bool OpenPaged(const std::string& id) override;
    bool StepPage(bool older, bool newer) override;
    void ClosePaged() override;

    CMessageState& State() { return m_state; }

private:
    // Reads a link aloud when the pointer comes onto it.
    void ReadHoveredLink();
    // Hands the current layer's text not read yet to the reader (unless
    // skipping, which passes it unread).
    void ReadNewText();

    CMessageState m_state;
    CEngineServices* m_services = nullptr;
    // Its tag names: what a page's recorded tags can be.
    std::set<std::string> m_ownTags;
    // The current layer of a loaded game, made current once its text is back.
    std::string m_loadedCurrent;
    // A loaded game's page tags by layer, until they replay.
    TTagLists m_loadedPages;
    // How far each message layer's text was read aloud: the first line
    // object of that text (cleared text has new ones) and the character count.
    struct SReadMark {
        std::weak_ptr<CTextLayer::COneLine> firstLine;
        int count = 0;
    };
    std::map<std::string, SReadMark> m_readMarks;
    // The link under the pointer that was last read aloud.
    std::weak_ptr<CLinkableTextLayer::COneLink> m_spokenLink;
    bool m_dragging = false;
    float m_dragY = 0;
};

}  // namespace velmora
