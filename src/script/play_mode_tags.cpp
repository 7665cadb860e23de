// Tags of the player's hands and the window: keyconfig, mouse, rclick,
// avoid and caption.
#include <cmath>

#include "core/charset.h"
#include "core/ini.h"
#include "display/stage.h"
#include "input/input.h"
#include "input/key_config.h"
#include "script/engine_window.h"
#include "core/text_split.h"
#include "script/velmora.h"

namespace velmora {

namespace {

// A present attribute is on unless it is exactly "0", so hide="" counts as on; a missing one gives
// def.
bool IsOn(const CScriptBlock& tag, const char* name, bool def) {
    return tag.Has(name) ? tag.Get(name) != "0" : def;
}

// Splits on commas that are not escaped by a backslash and drops empty items, so "a,,b" gives
// {"a","b"}.
std::vector<std::string> List(const std::string& text) {
    std::vector<std::string> out;
    for (std::string& item : SplitEscaped(text, ",", "\\", GetEngineCharset()))
        if (!item.empty()) out.push_back(std::move(item));
    return out;
}

// The click wait and the timed and conditional waits.
void RegisterWaitTags(CVelmora& engine) {
    CVelmora* e = &engine;
    e->RegisterTag("@", [e](const CScriptBlock&, bool) {
        // The rest of the text starts to appear, and appears at once while skipping.
        if (e->MessageHooks().startReveal) e->MessageHooks().startReveal(e->IsSkipping());
        e->SetWaitReason(CVelmora::WAIT_CLICK);
    });
    e->RegisterTag("wait", [e](const CScriptBlock& tag, bool) {
        // input=2 makes the wait vanish while skipping; input=1 waits for a click; any other value
        // waits for an operation.
        const int input = CIni::ToInteger(tag.Get("input"));
        if (input == 2 && e->IsSkipping()) return;
        // Sound channels join with the sound manager; until then none is known.
        if (tag.Has("se")) return;
        auto& caret = e->Caret();
        const int reason = input == 1 ? CVelmora::WAIT_CLICK : CVelmora::WAIT_OPERATION;
        // A video wait only records the video's name; no text is revealed.
        if (tag.Has("video")) {
            e->SetWaitReason(reason);
            caret.waitVideo = tag.Get("video");
            return;
        }
        const int scenario = CIni::ToInteger(tag.Get("scenario"));
        const auto& hooks = e->MessageHooks();
        e->SetWaitReason(reason);
        // scenario 1 starts the reveal and waits until the text has appeared; scenario 2 waits for
        // the clearing animation to end; any other value makes a timed wait.
        if (scenario == 1) {
            if (hooks.startReveal) hooks.startReveal(false);
            caret.waitAppear = true;
        } else if (scenario == 2) {
            caret.waitDisappear = true;
        } else {
            const uint32_t deadline =
                e->FrameTime() + static_cast<uint32_t>(CIni::ToInteger(tag.Get("time")));
            // waitTime 0 means no timed wait (AutoMode clears it to 0), so a deadline that wraps
            // to exactly 0 becomes 1. For example, frame time 5000 with time=300 gives 5300.
            caret.waitTime = deadline ? deadline : 1;
            if (hooks.startReveal) hooks.startReveal(e->IsSkipping());
        }
    });
}

}  // namespace

void RegisterPlayModeTags(CVelmora& engine) {
    CVelmora* e = &engine;
    RegisterWaitTags(engine);
    e->RegisterTag("automode", [e](const CScriptBlock& tag, bool) {
        e->SetAutoModeStops(IsOn(tag, "stopbyclick", true), IsOn(tag, "stopbystop", true));
        if (tag.Has("syncse")) e->SetSyncSe(List(tag.Get("syncse")));
        if (tag.Has("layer") && e->Stage()) {
            // Each message layer has its own icon, chosen by the layer current when the tag runs;
            // an empty layer marks the icon as hidden.
            CVelmora::CIconInfo& icon = e->IconInfo()[e->Stage()->CurrentMessageLayer()];
            icon.layer = tag.Get("layer");
            icon.shown = !icon.layer.empty();
        }
        const bool allow = IsOn(tag, "allow", true);
        e->SetAutoModeAllowed(allow);
        // Forbidding auto mode also ends a running one, forced past the allow check.
        if (!allow) e->AutoMode(false, true);
    });
    e->RegisterTag("skip", [e](const CScriptBlock& tag, bool) {
        e->SetSkipAllowed(IsOn(tag, "allow", true));
        if (tag.Has("unread")) e->SetSkipUnread(tag.Get("unread") != "0");
    });
    e->RegisterTag("alreadyread",
                   [e](const CScriptBlock& tag, bool) { e->SetReadTracking(tag.Get("mode") != "0"); });
    e->RegisterTag("hide", [e](const CScriptBlock& tag, bool) {
        e->SetHideAllowed(IsOn(tag, "allow", true));
        if (tag.Has("window")) e->SetHideList(List(tag.Get("window")));
    });
    e->RegisterTag("exec", [e](const CScriptBlock& tag, bool) {
        const std::string& command = tag.Get("command");
        const bool hasMode = tag.Has("mode");
        const bool mode = tag.Get("mode") != "0";
        if (command == "rclick") {
            e->RequestRightClick();
        } else if (command == "automode") {
            // Without mode, automode turns auto mode on and skip toggles command skip.
            e->AutoMode(hasMode ? mode : true, false);
        } else if (command == "skip") {
            e->CommandSkip(hasMode ? mode : !e->IsCommandSkip(), false);
        } else if (command == "hide") {
            e->RequestHide();
        } else if (command == "backlog") {
            e->RequestBacklog();
        } else if (command == "fullscreen") {
            if (e->Window()) e->Window()->ToggleFullScreen();
        } else if (command == "minimize") {
            if (e->Window()) e->Window()->ToggleMinimized();
        }
    });
    e->RegisterTag("keyconfig", [e](const CScriptBlock& tag, bool) {
        // role is required. keys absent clears the role; given, it replaces the role's keys, and
        // duplicate key numbers fold into one.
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
            // A scale that is not positive counts as 1, so the division cannot go by zero.
            const float scale = input.Scale() > 0 ? input.Scale() : 1.0f;
            const float left = static_cast<float>(CIni::ToInteger(tag.Get("left")));
            const float top = static_cast<float>(CIni::ToInteger(tag.Get("top")));
            // Game coordinates become window coordinates. At scale 2 with offset (10, 0), left=100
            // top=50 warps the pointer to (60, 25).
            e->Window()->WarpPointer(static_cast<int>(std::floor(left / scale + input.OffsetX())),
                                     static_cast<int>(std::floor(top / scale + input.OffsetY())));
        }
        if (tag.Has("hide")) e->SetCursorHidden(tag.Get("hide") != "0");
        if (tag.Has("autohide"))
            e->SetCursorAutoHide(static_cast<uint32_t>(CIni::ToInteger(tag.Get("autohide"))));
    });
    e->RegisterTag("rclick", [e](const CScriptBlock& tag, bool) {
        if (!tag.Has("allow")) {
            e->LogTag(1, tag, e->Text("allowパラメータが必要です。"));
            return;
        }
        std::string file = tag.Get("file");
        // nullptr when file is missing, so SetRightClick can tell a missing file from an empty
        // one.
        e->SetRightClick(tag.Get("allow") != "0", tag.Has("file") ? &file : nullptr);
    });
    e->RegisterTag("avoid", [e](const CScriptBlock& tag, bool) {
        e->SetAvoid(tag.Get("file"), CIni::ToInteger(tag.Get("windowbutton")));
    });
    e->RegisterTag("caption", [e](const CScriptBlock& tag, bool) {
        // The caption comes from text, or else from the attribute named "0".
        if (e->Window()) e->Window()->SetCaption(tag.Has("text") ? tag.Get("text") : tag.Get("0"));
    });
}

}  // namespace velmora
