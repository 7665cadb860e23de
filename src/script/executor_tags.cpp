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
    // The tag sets the caret's index from its index attribute. Because RunNextTag has already
    // moved past this tag, the next tag run is the one at that index.
    c.engine.Executor().Caret().index = static_cast<uint32_t>(CIni::ToInteger(c.Text(kAttrIndex)));
}

// if, elseif and loop: a false condition continues at the tag's target.
void Condition(const TCall& c) {
    // Only an estimate of 0 moves the caret; any other value lets the tags that follow run in
    // order.
    if (c.Int("estimate") == 0) GotoIndex(c);
}

void Return(const TCall& c) {
    // A Return that answers true, which the table describes as a return outside any call, ends the
    // game.
    if (c.engine.Executor().Return()) c.engine.Executor().SetWaitReason(CVelmora::WAIT_EXIT);
}

// A failure is logged by Jump or Call, which know why.
void JumpOrCall(const TCall& c, bool call) {
    // An empty file or label is passed on as it is, and Jump or Call decides what it means.
    CVelmora& e = c.engine;
    if (call)
        e.Executor().Call(c.Text("file"), c.Text("label"));
    else
        e.Executor().Jump(c.Text("file"), c.Text("label"));
}

void Stop(const TCall& c) {
    CVelmora& e = c.engine;
    e.Services().Get<IMessageText>().ShowClickGlyph();
    e.Executor().SetWaitReason(CVelmora::WAIT_STOP);
    // The glyph is shown and the wait entered whatever the play modes say; only when StopByStop
    // answers true is auto mode switched off.
    if (e.PlayModes().StopByStop()) e.PlayModes().AutoMode(false, true);
}

void Tag(const TCall& c) {
    // data is split on commas with backslash escapes, in the engine's charset, into a name
    // followed by name and value pairs, so the count must be odd. "name,a,1" gives three items and
    // runs name with a=1. "name,a" gives two and is refused, as is an empty first item.
    std::vector<std::string> items = SplitEscaped(c.Text("data"), ",", "\\", c.engine.Context().Charset());
    if (items.size() % 2 == 0 || items[0].empty()) {
        c.Log(1, "パラメータが不正です。");
        return;
    }
    // The new tag takes this tag's line and source and runs with this tag's quiet setting.
    CScriptBlock run(items[0], {}, c.tag.GetLine());
    run.SetSource(c.tag.GetSource());
    for (size_t i = 1; i + 1 < items.size(); i += 2) run.Set(items[i], items[i + 1]);
    c.engine.Executor().RunTag(run, c.quiet);
}

void CallLua(const TCall& c) {
    IScriptHost* host = c.engine.Services().Find<IScriptHost>();
    // When no script host is found, the preset text is logged. A CallFunction that answers true is
    // taken as a failure, and its error is logged.
    std::string error = "Lua is not running";
    if (!host || host->CallFunction(c.Text("function"), c.tag, error)) c.LogText(1, error);
}

void CallNative(const TCall& c) {
    std::string result, error;
    // The function takes param and returns text, which is copied into result before the library's
    // Delete releases it.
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
    // A named result variable is always set. It gets empty text when the library, the function or
    // Delete is missing, or when the function returns null.
    if (c.Has("result")) c.engine.Variables().SetString(c.Text("result"), result);
}

void Debug(const TCall& c) {
    // Each setting changes only when its attribute is present.
    if (c.Has("mode")) c.engine.EngineLog().SetMode(c.Int("mode"));
    if (c.Has("level")) c.engine.EngineLog().SetLevel(c.Int("level"));
}

void DebugPrint(const TCall& c) {
    CVelmora& e = c.engine;
    // The line starts with the current file and this tag's line, as in file(12): data.
    e.Log(c.Int("level", 0),
          e.Executor().Caret().file + "(" + std::to_string(c.tag.GetLine()) + "): " + c.Text("data"));
}

void DebugReload(const TCall& c) {
    // All loaded scripts are dropped, and those of the caret and call stack are read again; the
    // saved indices are left as they are.
    c.engine.Executor().ReloadScripts();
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
    CExecutor* x = &e->Executor();
    // Globals are saved before Boot resets the engine, and then the variables are cleared as they
    // are for a load.
    if (ISaveData* saveData = e->Services().Find<ISaveData>()) saveData->SaveGlobals();
    e->Boot(true);
    e->Variables().ClearForLoad();
    // The game starts over after a one-second fade that a click cuts short.
    auto fade = std::make_unique<TTween<int>>([](int) {}, 0, 255, 1000);
    // The completion clears the stored tween and ends the wait only while it is still the
    // transition, so a wait set meanwhile is kept.
    fade->SetCompletion([x] {
        x->SetTransitionTween(0);
        if (x->WaitReason() == CVelmora::WAIT_TRANSITION) x->SetWaitReason(CVelmora::WAIT_NONE);
    });
    x->SetTransitionTween(e->Context().Tweens()->Register(std::move(fade)));
    // The transition wait is what lets Step cut the fade short on a click or while skipping.
    x->SetWaitReason(CVelmora::WAIT_TRANSITION);
}

// The click wait.
void ClickWait(const TCall& c) {
    CVelmora& e = c.engine;
    e.Services().Get<IMessageText>().StartReveal(e.Executor().IsSkipping());
    e.Executor().SetWaitReason(CVelmora::WAIT_CLICK);
}

void Wait(const TCall& c) {
    CVelmora& e = c.engine;
    CExecutor& x = e.Executor();
    // input 1 makes a click wait, which a click can end; any other value makes an operation wait.
    // input 2 enters no wait at all while skipping.
    const int input = c.Int("input");
    if (input == 2 && x.IsSkipping()) return;
    auto& caret = x.Caret();
    const int reason = input == 1 ? CVelmora::WAIT_CLICK : CVelmora::WAIT_OPERATION;
    if (c.Has("se")) {
        const std::string& channel = c.Text("se");
        ISoundChannels& sound = e.Services().Get<ISoundChannels>();
        // A missing channel, or below a clock of 0, means no wait is entered.
        if (!sound.HasChannel(channel)) return;
        if (!c.Has("time")) {
            x.SetWaitReason(reason);
            caret.waitSound = channel;
            return;
        }
        // A time counts from the start of the channel's sound.
        const int clock = sound.ChannelClock(channel);
        if (clock == 0) return;
        x.SetWaitReason(reason);
        // With se, the deadline counts from the channel's clock, not the frame time: a clock of
        // 4000 and a time of 500 give 4500. A sum that wraps to 0 becomes 1, because 0 means no
        // timed wait.
        const uint32_t deadline = static_cast<uint32_t>(clock) + static_cast<uint32_t>(c.Int("time"));
        caret.waitTime = deadline ? deadline : 1;
        return;
    }
    if (c.Has("video")) {
        x.SetWaitReason(reason);
        caret.waitVideo = c.Text("video");
        return;
    }
    // scenario 1 starts the reveal without skipping and waits for the text to appear, and 2 waits
    // for it to disappear. Any other value makes a timed wait from the current frame; a time of 0
    // ends on the first frame whose time has moved on.
    const int scenario = c.Int("scenario");
    x.SetWaitReason(reason);
    if (scenario == 1) {
        e.Services().Get<IMessageText>().StartReveal(false);
        caret.waitAppear = true;
    } else if (scenario == 2) {
        caret.waitDisappear = true;
    } else {
        const uint32_t deadline = e.FrameTime() + static_cast<uint32_t>(c.Int("time"));
        caret.waitTime = deadline ? deadline : 1;
        e.Services().Get<IMessageText>().StartReveal(x.IsSkipping());
    }
}

// Tags of other platforms that mean nothing here.
void Nothing(const TCall&) {}

// clang-format off
using T = EAttributeType;
// Each row gives the tag's name, its handler, a description, and its attributes with type, default
// and description. A trailing true appears on calllua and on the tags of other platforms, whose
// comments say they take whatever the tag carries.
const TTagRow<CVelmora> kFlowTags[] = {
    {kTagGoto, GotoIndex, "continues at another tag of the script; the script reader makes it"},
    {"if", Condition, "runs its tags up to the next elseif, else or /if when estimate is true",
     {{"estimate", T::INT, "0", "the condition; 0 is false"}}},
    {"elseif", Condition, "the next branch of an if: runs its tags when estimate is true",
     {{"estimate", T::INT, "0", "the condition; 0 is false"}}},
    {"loop", Condition, "repeats its tags up to /loop while estimate is true",
     {{"estimate", T::INT, "0", "the condition; 0 is false"}}},
    {"jump", [](const TCall& c) { JumpOrCall(c, false); }, "continues at a label of a script",
     {{"file", T::FILE, "", "the script; the current one when missing"},
      {"label", T::LABEL, "", "the label; the script's start when missing"}}},
    {"call", [](const TCall& c) { JumpOrCall(c, true); }, "calls a label of a script as a subroutine that return ends",
     {{"file", T::FILE, "", "the script; the current one when missing"},
      {"label", T::LABEL, "", "the label; the script's start when missing"}}},
    {"return", Return, "returns from a call; ends the game outside of any call"},
    {"exit", [](const TCall& c) { c.engine.Executor().SetWaitReason(CVelmora::WAIT_EXIT); }, "ends the game"},
    {"stop", Stop, "stops the script and shows the stop glyph until an event handler moves it on"},
    {"@", ClickWait, "waits for a click after showing the text not shown yet"},
    {"wait", Wait, "waits for a time, a sound, a video or the text's animation",
     {{"input", T::INT, "0", "1: a click ends the wait; 2: no wait while skipping"},
      {"se", T::TEXT, "", "the sound channel waited for"},
      {"time", T::INT, "0", "milliseconds to wait; with se, counted from the start of the channel's sound"},
      {"video", T::TEXT, "", "the video waited for"},
      {"scenario", T::INT, "0", "1: wait until the text has appeared; 2: until it has disappeared"}}},
    {"tag", Tag, "runs the tag that data spells out",
     {{"data", T::LIST, "", "the tag's name, then pairs of attribute name and value"}}},
    // Lua blocks run when their script loads.
    {"lua", Nothing, "a block of Lua code up to the end mark, run when its script is loaded",
     {{"script", T::TEXT, "", "the Lua code"}}},
    // The function receives every attribute of the tag.
    {"calllua", CallLua, "calls a Lua function with the tag's attributes",
     {{"function", T::TEXT, "", "the function's name"}}, true},
    {"callnative", CallNative, "calls a function of a native library and keeps the text it returns",
     {{"module", T::FILE, "", "the library"},
      {"method", T::TEXT, "", "the function's name"},
      {"param", T::TEXT, "", "the text passed to the function"},
      {"result", T::VARIABLE, "", "the variable that receives the returned text"}}},
    {"debug", Debug, "sets where the engine's log goes and how much it says",
     {{"mode", T::INT, "", "0 off, 1 a console window, 2 the debugger; unchanged when missing"},
      {"level", T::INT, "", "the highest level of the lines logged; unchanged when missing"}}},
    {"debugprint", DebugPrint, "writes a line to the engine's log",
     {{"level", T::INT, "0", "the line's level"},
      {"data", T::TEXT, "", "the text written"}}},
    {"debugreload", DebugReload, "reloads the scripts in use, keeping the position in them",
     {{"dialog", T::FLAG, "0", "tell the player with a message box"}}},
    {"reset", Reset, "saves the system data and starts the game over"},
    {"var", VarTag, "sets a variable to data, or to the result of the operation system",
     {{"name", T::VARIABLE, "", "the variable set"},
      {"data", T::TEXT, "", "the value; when given no operation runs"},
      {"system", T::TEXT, "", "the operation (see the var operations)"}}},
    {"file", FileTag, "copies or deletes a file, or clears the file caches",
     {{"command", T::TEXT, "", "copy, delete or clear_cache"},
      {"src", T::FILE, "", "copy: the file copied, also from an archive"},
      {"dst", T::TEXT, "", "copy: where the copy goes, below the save folder"},
      {"target", T::TEXT, "", "delete: the file deleted, below the save folder"}}},
    {"macroadd", MacroAdd, "adds a script whose labels can be used as tags",
     {{"file", T::FILE, "", "the script"}}},
    {"macrodel", MacroDel, "removes a script from the macro scripts",
     {{"file", T::FILE, "", "the script"}}},
    {"openbrowser", OpenBrowser, "opens an address in the system's browser",
     {{"url", T::TEXT, "", "the address"}}},
    // Tags of other platforms: they do nothing here, so whatever they carry is accepted.
    {"statusbar", Nothing, "does nothing here (a tag of other platforms)", {}, true},
    {"vibrate", Nothing, "does nothing here (a tag of other platforms)", {}, true},
    {"purchase", Nothing, "does nothing here (a tag of other platforms)", {}, true},
    {"trophy", Nothing, "does nothing here (a tag of other platforms)", {}, true},
};
// clang-format on

}  // namespace

// The flow table, the event handler tags and the var operations are added, in that order, to one
// descriptor named executor, each given the engine.
CModuleDescriptor ExecutorTags(CVelmora& engine) {
    CModuleDescriptor descriptor("executor");
    descriptor.Tags(engine, TTagTable<CVelmora>(kFlowTags))
        .Tags(engine, EventHandlerTags())
        .VarOperations(engine, VarOperations());
    return descriptor;
}

}  // namespace velmora
