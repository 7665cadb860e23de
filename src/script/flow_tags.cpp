// The flow tags: jumps, calls, conditions, the tag tag, native calls and the
// debugging tags.
#include <cstring>

#include "core/charset.h"
#include "core/ini.h"
#include "display/tween.h"
#include "platform/platform.h"
#include "platform/system.h"
#include "script/engine_log.h"
#include "script/script_loader.h"
#include "core/text_split.h"
#include "script/velmora.h"
#include "script/velmora_variables.h"

namespace velmora {

namespace {

// Turns attribute text into an integer through the engine's INI number rules, so every flow tag
// reads numbers the same way.
int ToInt(const std::string& text) {
    return CIni::ToInteger(text);
}

// Continues at the tag index in the block's "\vindex".
void GotoIndex(CVelmora& engine, const CScriptBlock& tag) {
    engine.Caret().index = static_cast<uint32_t>(ToInt(tag.Get(kAttrIndex)));
}

}  // namespace

void RegisterFlowTags(CVelmora& engine) {
    CVelmora* e = &engine;

    // goto always moves the caret to its index, with no condition.
    e->RegisterTag(kTagGoto, [e](const CScriptBlock& tag, bool) { GotoIndex(*e, tag); });
    for (const char* name : {"if", "elseif", "loop"}) {
        e->RegisterTag(name, [e](const CScriptBlock& tag, bool) {
            // The condition comes in "estimate": 0 (false) jumps to the block's index, and any
            // other value falls through to the next tag.
            if (ToInt(tag.Get("estimate")) == 0) GotoIndex(*e, tag);
        });
    }
    // Builds the jump and call handlers. Jump and Call both return true on failure, and then an
    // error is logged for the tag.
    auto jumpOrCall = [e](bool call) {
        return [e, call](const CScriptBlock& tag, bool) {
            bool failed = call ? e->Call(tag.Get("file"), tag.Get("label"))
                               : e->Jump(tag.Get("file"), tag.Get("label"));
            if (failed) e->LogTag(1, tag, e->Text("指定された場所は見つかりません。"));
        };
    };
    e->RegisterTag("jump", jumpOrCall(false));
    e->RegisterTag("call", jumpOrCall(true));
    e->RegisterTag("return", [e](const CScriptBlock&, bool) {
        // WAIT_EXIT is set only when Return reports true; otherwise execution goes on at the place
        // Return left the caret.
        if (e->Return()) e->SetWaitReason(CVelmora::WAIT_EXIT);
    });
    e->RegisterTag("exit", [e](const CScriptBlock&, bool) { e->SetWaitReason(CVelmora::WAIT_EXIT); });
    e->RegisterTag("stop", [e](const CScriptBlock&, bool) {
        // The click glyph is shown only when a message layer has installed the hook.
        if (e->MessageHooks().showClickGlyph) e->MessageHooks().showClickGlyph();
        e->SetWaitReason(CVelmora::WAIT_STOP);
        // Auto mode ends here only when the automode tag left stopbystop on.
        if (e->StopByStop()) e->AutoMode(false, true);
    });
    e->RegisterTag("tag", [e](const CScriptBlock& tag, bool quiet) {
        // data is "name,attr,value,attr,value…": "font,size,20,color,ff0000" gives five items and
        // runs font with size=20 and color=ff0000.
        std::vector<std::string> items = SplitEscaped(tag.Get("data"), ",", "\\", GetEngineCharset());
        // An even count means an attribute without a value, and an empty first item means no tag
        // name; either logs an error and runs nothing.
        if (items.size() % 2 == 0 || items[0].empty()) {
            e->LogTag(1, tag, e->Text("パラメータが不正です。"));
            return;
        }
        CScriptBlock run(items[0], {}, tag.GetLine());
        // The built tag takes the caller's source and line, so its own errors point at this tag.
        run.SetSource(tag.GetSource());
        for (size_t i = 1; i + 1 < items.size(); i += 2) run.Set(items[i], items[i + 1]);
        e->RunTag(run, quiet);
    });
    // lua is accepted and does nothing.
    e->RegisterTag("lua", [](const CScriptBlock&, bool) {});
    e->RegisterTag("calllua", [e](const CScriptBlock& tag, bool) {
        std::string error;
        // CallLua returns true on failure and fills error, which is then logged against the tag.
        if (e->CallLua(tag.Get("function"), tag, error)) e->LogTag(1, tag, error);
    });
    // The library must export the named function, which takes param as a C string and returns one,
    // and a "Delete" that frees that string.
    e->RegisterTag("callnative", [e](const CScriptBlock& tag, bool) {
        std::string result, error;
        if (CNativeLibrary* library = e->NativeLibrary(tag.Get("module"), error)) {
            using CFunction = const char* (*)(const char*);
            using CDelete = void (*)(const char*);
            auto function = reinterpret_cast<CFunction>(library->Symbol(tag.Get("method")));
            auto release = reinterpret_cast<CDelete>(library->Symbol("Delete"));
            if (function) {
                const char* text = function(tag.Get("param").c_str());
                // Without Delete the text's owner is unknown: it is not read.
                if (text && release) {
                    result = text;
                    release(text);
                }
            } else {
                e->LogTag(1, tag, "callnative: " + library->LastError());
            }
        } else {
            e->LogTag(1, tag, "callnative: " + error);
        }
        // result is written even after a failure, and is then empty.
        if (tag.Has("result")) e->Variables().SetString(tag.Get("result"), result);
    });
    e->RegisterTag("debug", [e](const CScriptBlock& tag, bool) {
        // Each setting changes only when its attribute is present.
        if (tag.Has("mode")) e->EngineLog().SetMode(ToInt(tag.Get("mode")));
        if (tag.Has("level")) e->EngineLog().SetLevel(ToInt(tag.Get("level")));
    });
    e->RegisterTag("debugprint", [e](const CScriptBlock& tag, bool) {
        int level = tag.Has("level") ? ToInt(tag.Get("level")) : 0;
        // Logs "file(line): data" at the given level, or level 0 when none is given.
        e->Log(level, e->Caret().file + "(" + std::to_string(tag.GetLine()) + "): " + tag.Get("data"));
    });
    e->RegisterTag("debugreload", [e](const CScriptBlock& tag, bool) {
        e->ReloadScripts();
        // The dialog appears only when dialog is given and is not "0".
        if (tag.Has("dialog") && tag.Get("dialog") != "0")
            e->Platform().ShowMessageBox(
                "デバッグ",
                "読み込み済みのスクリプトを全て破棄し、\n現在のスクリプトを再読み込みしました。\n"
                "スクリプトを編集した場合は、\n実行位置がずれることによって、\n"
                "異常な動作になることがあります。",
                EMessageBoxIcon::Information);
    });
    e->RegisterTag("reset", [e](const CScriptBlock&, bool) {
        // Boot runs first, and then the variables are cleared for a load.
        e->Boot(true);
        e->Variables().ClearForLoad();
        // The game starts over after a one-second fade that a click cuts short.
        auto fade = std::make_unique<TTween<int>>([](int) {}, 0, 255, 1000);
        fade->SetCompletion([e] {
            e->SetTransitionTween(0);
            // The wait ends only if it is still WAIT_TRANSITION, so a wait set in the meantime is
            // kept.
            if (e->WaitReason() == CVelmora::WAIT_TRANSITION) e->SetWaitReason(CVelmora::WAIT_NONE);
        });
        e->SetTransitionTween(CTweenRegistry::Instance().Register(std::move(fade)));
        e->SetWaitReason(CVelmora::WAIT_TRANSITION);
    });
    // These tags are accepted and do nothing.
    for (const char* name : {"statusbar", "vibrate", "purchase", "trophy"})
        e->RegisterTag(name, [](const CScriptBlock&, bool) {});
}

}  // namespace velmora
