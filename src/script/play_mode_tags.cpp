// Tags of the player's hands and the window: keyconfig, mouse, rclick,
// avoid and caption.
#include <cmath>

#include "core/charset.h"
#include "core/ini.h"
#include "input/input.h"
#include "input/key_config.h"
#include "script/engine_window.h"
#include "script/text_split.h"
#include "script/velmora.h"

namespace velmora {

void RegisterPlayModeTags(CVelmora& engine) {
    CVelmora* e = &engine;
    e->RegisterTag("keyconfig", [e](const CScriptBlock& tag, bool) {
        if (!tag.Has("role")) {
            e->LogTag(1, tag, e->Text("roleパラメータが必要です。"));
            return;
        }
        const int role = CIni::ToInteger(tag.Get("role"));
        if (!tag.Has("keys")) {
            e->KeyConfig().ClearRole(role);
            return;
        }
        std::set<int> keys;
        for (const std::string& item : SplitEscaped(tag.Get("keys"), ",", "\\", GetEngineCharset()))
            if (!item.empty()) keys.insert(CIni::ToInteger(item));
        e->KeyConfig().SetRole(role, keys);
    });
    e->RegisterTag("mouse", [e](const CScriptBlock& tag, bool) {
        if (tag.Has("left") && tag.Has("top") && e->Window()) {
            const CVelmoraInput& input = e->Input();
            const float scale = input.Scale() > 0 ? input.Scale() : 1.0f;
            const float left = static_cast<float>(CIni::ToInteger(tag.Get("left")));
            const float top = static_cast<float>(CIni::ToInteger(tag.Get("top")));
            e->Window()->WarpPointer(static_cast<int>(std::floor(left / scale + input.OffsetX())),
                                     static_cast<int>(std::floor(top / scale + input.OffsetY())));
        }
        if (tag.Has("hide")) e->SetCursorHidden(tag.Get("hide") != "0");
        if (tag.Has("autohide")) e->SetCursorAutoHide(static_cast<uint32_t>(CIni::ToInteger(tag.Get("autohide"))));
    });
    e->RegisterTag("rclick", [e](const CScriptBlock& tag, bool) {
        if (!tag.Has("allow")) {
            e->LogTag(1, tag, e->Text("allowパラメータが必要です。"));
            return;
        }
        std::string file = tag.Get("file");
        e->SetRightClick(tag.Get("allow") != "0", tag.Has("file") ? &file : nullptr);
    });
    e->RegisterTag("avoid", [e](const CScriptBlock& tag, bool) {
        e->SetAvoid(tag.Get("file"), CIni::ToInteger(tag.Get("windowbutton")));
    });
    e->RegisterTag("caption", [e](const CScriptBlock& tag, bool) {
        if (e->Window()) e->Window()->SetCaption(tag.Has("text") ? tag.Get("text") : tag.Get("0"));
    });
}

}  // namespace velmora
