// The executor's tags in one table: jumps, calls, conditions, the tag tag,
// native calls, the debugging tags, the click wait and the timed and
// conditional waits, and the variable and file tags. Their state is the
// executor's own.
#include "script/executor_tags.h"
#include "script/save_data.h"

#include <cstring>

#include "core/charset.h"
#include "core/ini.h"
#include "core/text_split.h"
#include "motion/tween.h"
#include "platform/platform.h"
#include "platform/shared_library.h"
#include "script/engine_log.h"
#include "script/engine_services.h"
#include "script/message_text.h"
#include "script/play_modes.h"
#include "script/script_host.h"
#include "script/script_loader.h"
#include "script/sound_channels.h"
#include "script/velmora.h"
#include "script/velmora_variables.h"

namespace velmora {

namespace {

using TCall = TTagCall<CVelmora>;

// Continues at the tag index in the block's "\vindex".
void GotoIndex(const TCall& c) {
    c.engine.Caret().index = static_cast<uint32_t>(CIni::ToInteger(c.Text(kAttrIndex)));
}

// if, elseif and loop: a false condition continues at the tag's target.
void Condition(const TCall& c) {
    if (c.Int("estimate") == 0) GotoIndex(c);
}

void Return(const TCall& c) {
    if (c.engine.Return()) c.engine.SetWaitReason(CVelmora::WAIT_EXIT);
}

// A failure is logged by Jump or Call, which know why.
void JumpOrCall(const TCall& c, bool call) {
    CVelmora& e = c.engine;
    if (call)
        e.Call(c.Text("file"), c.Text("label"));
    else
        e.Jump(c.Text("file"), c.Text("label"));
}

void Stop(const TCall& c) {
    CVelmora& e = c.engine;
    e.Services().Get<IMessageText>().ShowClickGlyph();
    e.SetWaitReason(CVelmora::WAIT_STOP);
    if (e.PlayModes().StopByStop()) e.PlayModes().AutoMode(false, true);
}

void Tag(const TCall& c) {
    std::vector<std::string> items = SplitEscaped(c.Text("data"), ",", "\\", GetEngineCharset());
    if (items.size() % 2 == 0 || items[0].empty()) {
        c.Log(1, "パラメータが不正です。");
        return;
    }
    CScriptBlock run(items[0], {}, c.tag.GetLine());
    run.SetSource(c.tag.GetSource());
    for (size_t i = 1; i + 1 < items.size(); i += 2) run.Set(items[i], items[i + 1]);
    c.engine.RunTag(run, c.quiet);
}

void CallLua(const TCall& c) {
    IScriptHost* host = c.engine.Services().Find<IScriptHost>();
    std::string error = "Lua is not running";
    if (!host || host->CallFunction(c.Text("function"), c.tag, error)) c.LogText(1, error);
}

void CallNative(const TCall& c) {
    std::string result, error;
    if (CSharedLibrary* library = c.engine.NativeLibrary(c.Text("module"), error)) {
        using CFunction = const char* (*)(const char*);
        using CDelete = void (*)(const char*);
        auto function = reinterpret_cast<CFunction>(library->Symbol(c.Text("method").c_str(), error));
        auto release = reinterpret_cast<CDelete>(library->Symbol("Delete", error));
        if (function) {
            const char* text = function(c.Text("param").c_str());
            // Without Delete the text's owner is unknown: it is not read.
            if (text && release) {
                result = text;
                release(text);
            }
        } else {
            c.LogText(1, "callnative: " + error);
        }
    } else {
        c.LogText(1, "callnative: " + error);
    }
    if (c.Has("result")) c.engine.Variables().SetString(c.Text("result"), result);
}

void Debug(const TCall& c) {
    if (c.Has("mode")) c.engine.EngineLog().SetMode(c.Int("mode"));
    if (c.Has("level")) c.engine.EngineLog().SetLevel(c.Int("level"));
}

void DebugPrint(const TCall& c) {
    CVelmora& e = c.engine;
    e.Log(c.Int("level", 0), e.Caret().file + "(" + std::to_string(c.tag.GetLine()) + "): " + c.Text("data"));
}

void DebugReload(const TCall& c) {
    c.engine.ReloadScripts();
    if (c.Flag("dialog", false))
        c.engine.Platform().ShowMessageBox(
            "デバッグ",
            "読み込み済みのスクリプトを全て破棄し、\n現在のスクリプトを再読み込みしました。\n"
            "スクリプトを編集した場合は、\n実行位置がずれることによって、\n"
            "異常な動作になることがあります。",
            EMessageBoxIcon::Information);
}

void Reset(const TCall& c) {
    CVelmora* e = &c.engine;
    if (ISaveData* saveData = e->Services().Find<ISaveData>()) saveData->SaveGlobals();
    e->Boot(true);
    e->Variables().ClearForLoad();
    // The game starts over after a one-second fade that a click cuts short.
    auto fade = std::make_unique<TTween<int>>([](int) {}, 0, 255, 1000);
    fade->SetCompletion([e] {
        e->SetTransitionTween(0);
        if (e->WaitReason() == CVelmora::WAIT_TRANSITION) e->SetWaitReason(CVelmora::WAIT_NONE);
    });
    e->SetTransitionTween(e->Context().Tweens()->Register(std::move(fade)));
    e->SetWaitReason(CVelmora::WAIT_TRANSITION);
}

// The click wait.
void ClickWait(const TCall& c) {
    CVelmora& e = c.engine;
    e.Services().Get<IMessageText>().StartReveal(e.IsSkipping());
    e.SetWaitReason(CVelmora::WAIT_CLICK);
}

void Wait(const TCall& c) {
    CVelmora& e = c.engine;
    const int input = c.Int("input");
    if (input == 2 && e.IsSkipping()) return;
    auto& caret = e.Caret();
    const int reason = input == 1 ? CVelmora::WAIT_CLICK : CVelmora::WAIT_OPERATION;
    if (c.Has("se")) {
        const std::string& channel = c.Text("se");
        ISoundChannels& sound = e.Services().Get<ISoundChannels>();
        if (!sound.HasChannel(channel)) return;
        if (!c.Has("time")) {
            e.SetWaitReason(reason);
            caret.waitSound = channel;
            return;
        }
        // A time counts from the start of the channel's sound.
        const int clock = sound.ChannelClock(channel);
        if (clock == 0) return;
        e.SetWaitReason(reason);
        const uint32_t deadline = static_cast<uint32_t>(clock) + static_cast<uint32_t>(c.Int("time"));
        caret.waitTime = deadline ? deadline : 1;
        return;
    }
    if (c.Has("video")) {
        e.SetWaitReason(reason);
        caret.waitVideo = c.Text("video");
        return;
    }
    const int scenario = c.Int("scenario");
    e.SetWaitReason(reason);
    if (scenario == 1) {
        e.Services().Get<IMessageText>().StartReveal(false);
        caret.waitAppear = true;
    } else if (scenario == 2) {
        caret.waitDisappear = true;
    } else {
        const uint32_t deadline = e.FrameTime() + static_cast<uint32_t>(c.Int("time"));
        caret.waitTime = deadline ? deadline : 1;
        e.Services().Get<IMessageText>().StartReveal(e.IsSkipping());
    }
}

// Tags of other platforms that mean nothing here.
void Nothing(const TCall&) {}

// clang-format off
const TTagRow<CVelmora> kFlowTags[] = {
    {kTagGoto, GotoIndex},
    {"if", Condition},
    {"elseif", Condition},
    {"loop", Condition},
    {"jump", [](const TCall& c) { JumpOrCall(c, false); }},
    {"call", [](const TCall& c) { JumpOrCall(c, true); }},
    {"return", Return},
    {"exit", [](const TCall& c) { c.engine.SetWaitReason(CVelmora::WAIT_EXIT); }},
    {"stop", Stop},
    {"@", ClickWait},
    {"wait", Wait},
    {"tag", Tag},
    // Lua blocks run when their script loads.
    {"lua", Nothing},
    {"calllua", CallLua},
    {"callnative", CallNative},
    {"debug", Debug},
    {"debugprint", DebugPrint},
    {"debugreload", DebugReload},
    {"reset", Reset},
    {"var", VarTag},
    {"file", FileTag},
    {"macroadd", MacroAdd},
    {"macrodel", MacroDel},
    {"openbrowser", OpenBrowser},
    {"statusbar", Nothing},
    {"vibrate", Nothing},
    {"purchase", Nothing},
    {"trophy", Nothing},
};
// clang-format on

}  // namespace

CModuleDescriptor ExecutorTags(CVelmora& engine) {
    CModuleDescriptor descriptor("executor");
    descriptor.Tags(engine, TTagTable<CVelmora>(kFlowTags))
        .Tags(engine, EventHandlerTags())
        .VarOperations(engine, VarOperations());
    return descriptor;
}

}  // namespace velmora
