// link, /link, linkreset, linkenable and linkdisable on the current message
// layer, and glyph, the click-wait glyph description of that layer.
#include <string>

#include "core/ini.h"
#include "display/stage.h"
#include "script/velmora.h"
#include "text/module/message_handlers.h"
#include "text/module/message_state.h"

namespace velmora::message_tags {

void Link(const TMessageCall& c) {
    CVelmora& e = c.engine;
    CMessageState* s = &c.state;
    const CScriptBlock& tag = c.tag;
    SMessageLayerState* state = s->Current();
    if (!state) return;
    CScriptBlock target = tag;
    if (!target.Has("file") && target.Has("label")) target.Set("file", e.Executor().Caret().file);
    CVelmora* engine = &e;
    // Clicks are read while the layer prepares; the target runs at the
    // start of the next update, as other pointer handlers do.
    state->layer->BeginLink(
        [engine, target] { engine->Defer([engine, target] { engine->Executor().RunHandler(target); }); });
    s->Record(tag);
}

void EndLink(const TMessageCall& c) {
    CMessageState* s = &c.state;
    const CScriptBlock& tag = c.tag;
    SMessageLayerState* state = s->Current();
    if (!state) return;
    state->layer->EndLink();
    s->Record(tag);
}

void Linkenable(const TMessageCall& c) {
    CMessageState* s = &c.state;
    if (SMessageLayerState* state = s->Current()) state->layer->EnableLinks();
}

void Linkdisable(const TMessageCall& c) {
    CMessageState* s = &c.state;
    if (SMessageLayerState* state = s->Current()) state->layer->DisableLinks();
}

void Glyph(const TMessageCall& c) {
    CVelmora& e = c.engine;
    CMessageState* s = &c.state;
    const CScriptBlock& tag = c.tag;
    CStage* stage = e.Stage();
    if (!stage) return;
    // A name of no existing layer leaves that layer unset.
    auto exists = [stage](const std::string& path) { return !path.empty() && stage->FindLayer(path); };
    CMessageState::SGlyphInfo info;
    info.homing = c.Flag("homing", false);
    info.hasLayer = exists(tag.Get("layer"));
    if (info.hasLayer) info.layer = tag.Get("layer");
    info.hasPageEndLayer = exists(tag.Get("rplayer"));
    if (info.hasPageEndLayer) info.pageEndLayer = tag.Get("rplayer");
    info.left = c.Int("left");
    info.top = c.Int("top");
    info.pageEndLeft = c.Int("rpleft");
    info.pageEndTop = c.Int("rptop");
    s->GlyphInfo()[s->CurrentName()] = info;
}

}  // namespace velmora::message_tags
