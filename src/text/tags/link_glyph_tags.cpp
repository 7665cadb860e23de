// link, /link, linkreset, linkenable and linkdisable on the current message
// layer, and glyph, the click-wait glyph description of that layer.
#include <string>

#include "core/ini.h"
#include "display/stage.h"
#include "script/velmora.h"
#include "text/tags/message_state.h"

namespace velmora {

void RegisterLinkAndGlyphTags(CVelmora& e, const std::shared_ptr<CMessageState>& s) {
    e.RegisterTag("link", [&e, s](const CScriptBlock& tag, bool) {
        SMessageLayerState* state = s->Current();
        if (!state) return;
        CScriptBlock target = tag;
        if (!target.Has("file") && target.Has("label")) target.Set("file", e.Caret().file);
        CVelmora* engine = &e;
        // Clicks are read while the layer prepares; the target runs at the
        // start of the next update, as other pointer handlers do.
        state->layer->BeginLink(
            [engine, target] { engine->Defer([engine, target] { engine->RunHandler(target); }); });
        s->Record(tag);
    });
    e.RegisterTag("/link", [s](const CScriptBlock& tag, bool) {
        SMessageLayerState* state = s->Current();
        if (!state) return;
        state->layer->EndLink();
        s->Record(tag);
    });
    for (const char* name : {"linkreset", "linkenable"})
        e.RegisterTag(name, [s](const CScriptBlock&, bool) {
            if (SMessageLayerState* state = s->Current()) state->layer->EnableLinks();
        });
    e.RegisterTag("linkdisable", [s](const CScriptBlock&, bool) {
        if (SMessageLayerState* state = s->Current()) state->layer->DisableLinks();
    });

    e.RegisterTag("glyph", [&e, s](const CScriptBlock& tag, bool) {
        CStage* stage = e.Stage();
        if (!stage) return;
        // A name of no existing layer leaves that layer unset.
        auto exists = [stage](const std::string& path) { return !path.empty() && stage->FindLayer(path); };
        CVelmora::CGlyphInfo info;
        info.homing = tag.Has("homing") && tag.Get("homing") != "0";
        info.hasLayer = exists(tag.Get("layer"));
        if (info.hasLayer) info.layer = tag.Get("layer");
        info.hasPageEndLayer = exists(tag.Get("rplayer"));
        if (info.hasPageEndLayer) info.pageEndLayer = tag.Get("rplayer");
        info.left = CIni::ToInteger(tag.Get("left"));
        info.top = CIni::ToInteger(tag.Get("top"));
        info.pageEndLeft = CIni::ToInteger(tag.Get("rpleft"));
        info.pageEndTop = CIni::ToInteger(tag.Get("rptop"));
        e.GlyphInfo()[s->CurrentName()] = info;
    });
}

}  // namespace velmora
