// The message tags as an engine module: the message layers and the text
// tags that act on the current one. It answers the executor's questions
// about appearing text and shows the click-wait glyph.
#pragma once

#include "script/engine_module.h"
#include "script/message_text.h"
#include "text/tags/message_state.h"

namespace velmora {

class CMessageModule : public IEngineModule, public IMessageText {
public:
    explicit CMessageModule(CVelmora& engine);

    void RegisterTags(CVelmora& engine) override;
    // Every message layer goes; the default font and the current layer are
    // the initial ones.
    void Reset(bool reload) override;

    bool AppearDone() override;
    bool DisappearDone() override;
    void FinishAppear() override;
    void StartReveal(bool immediate) override;
    void ShowClickGlyph() override { m_state.ShowClickGlyph(); }
    void RemoveClickGlyph() override { m_state.RemoveClickGlyph(); }
    void RecordTag(const CScriptBlock& tag) override { m_state.Record(tag); }

    CMessageState& State() { return m_state; }

private:
    CMessageState m_state;
};

}  // namespace velmora
