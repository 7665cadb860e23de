#include "script/velmora.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "core/charset.h"
#include "core/encoding.h"
#include "display/stage.h"
#include "display/tween.h"
#include "files/loose_file_resolver.h"
#include "input/input.h"
#include "input/key_config.h"
#include "input/touch.h"
#include "platform/system.h"
#include "script/engine_log.h"
#include "script/engine_module.h"
#include "script/executor_tags.h"
#include "script/message_text.h"
#include "script/play_modes.h"
#include "script/save_data.h"
#include "script/script_loader.h"
#include "script/sound_channels.h"
#include "script/text_entry.h"
#include "script/velmora_variables.h"

namespace velmora {

namespace {

bool IsInternalName(const std::string& name) {
    return !name.empty() && name[0] == '\x0B';
}

// Without message layers all text counts as shown.
class CNoMessageText : public IMessageText {
public:
    bool AppearDone() override { return true; }
    bool DisappearDone() override { return true; }
    void FinishAppear() override {}
    void StartReveal(bool) override {}
    void ShowClickGlyph() override {}
    void RemoveClickGlyph() override {}
    void RecordTag(const CScriptBlock&) override {}
};

CNoMessageText g_noMessageText;

// Without sound every channel is unknown.
class CNoSoundChannels : public ISoundChannels {
public:
    bool HasChannel(const std::string&) override { return false; }
    int ChannelState(const std::string&) override { return 0; }
    int ChannelClock(const std::string&) override { return 0; }
    void SetMute(bool) override {}
};

CNoSoundChannels g_noSoundChannels;

// Marks the tag a handler queues: when no tag or macro has its name, it
// names a Lua function.
const char kAttrHandlerTag[] = "\x0Bhandler";

const char kPlaceNotFound[] = "指定された場所は見つかりません。";

// Makes a tag the position of error lines while it runs.
class CPositionScope {
public:
    CPositionScope(const CScriptBlock*& slot, const CScriptBlock& tag)
        : m_slot(slot), m_outer(std::exchange(slot, &tag)) {}
    ~CPositionScope() { m_slot = m_outer; }
    CPositionScope(const CPositionScope&) = delete;
    CPositionScope& operator=(const CPositionScope&) = delete;

private:
    const CScriptBlock*& m_slot;
    const CScriptBlock* m_outer;
};

}  // namespace

void CVelmora::CCaret::ClearConditions() {
    waitTime = 0;
    waitAppear = waitDisappear = false;
    waitSound.clear();
    waitVideo.clear();
}

CVelmora::CVelmora(IPlatform& platform, IEngineWindow* window, std::shared_ptr<CStage> stage,
                   const std::string& logFile, std::shared_ptr<CGameContext> context)
    : m_platform(platform),
      m_context(context ? std::move(context) : std::make_shared<CGameContext>()),
      m_window(window),
      m_stage(std::move(stage)),
      m_log(std::make_unique<CEngineLog>()),
      m_input(std::make_unique<CVelmoraInput>(platform)),
      m_keyConfig(std::make_unique<CVelmoraKeyConfig>()),
      m_variables(std::make_unique<CVelmoraVariables>()),
      m_scripts(std::make_unique<CScriptLoader>()),
      m_messageText(&g_noMessageText),
      m_soundChannels(&g_noSoundChannels),
      m_random(static_cast<std::mt19937::result_type>(std::chrono::duration_cast<std::chrono::seconds>(
                                                          std::chrono::system_clock::now().time_since_epoch())
                                                          .count())) {
    if (!logFile.empty() && m_log->OpenFile(logFile))
        std::fprintf(stderr, "velmora: cannot write the log file \"%s\"\n", logFile.c_str());
    m_touch = std::make_unique<CVelmoraTouch>(*m_input);
    if (m_stage) m_stage->SetPointerInput(m_input.get());
    m_scripts->SetLogger([this](const std::string& line) { Log(1, line); });
    // The file layer is the process's; its lines go to the engine's log.
    CLooseFileResolver::SetLogger(
        [this](int level, const std::string& text) { Log(level, Utf8ToEngine(text, GetEngineCharset())); });
    RegisterExecutorTags(*this);
    m_playModes = std::make_shared<CPlayModes>(*this);
    AddModule(m_playModes);
}

CVelmora::~CVelmora() {
    CLooseFileResolver::SetLogger(nullptr);
    if (m_stage) m_stage->SetPointerInput(nullptr);
    // Running tweens' completion actions point into this engine and its stage.
    m_context->Tweens()->Clear();
}

void CVelmora::AddModule(std::shared_ptr<IEngineModule> module) {
    module->RegisterTags(*this);
    m_modules.push_back(std::move(module));
}

void CVelmora::SetTextEntry(ITextEntry* entry) {
    m_textEntry = entry;
    if (m_stage) m_stage->SetPointerInput(entry && entry->IsModal() ? nullptr : m_input.get());
}

void CVelmora::SetMessageText(IMessageText* text) {
    m_messageText = text ? text : &g_noMessageText;
}

void CVelmora::SetSoundChannels(ISoundChannels* channels) {
    m_soundChannels = channels ? channels : &g_noSoundChannels;
}

void CVelmora::SetVarOperation(const std::string& operation, CVarOperation run) {
    if (run)
        m_varOperations[operation] = std::move(run);
    else
        m_varOperations.erase(operation);
}

const CVelmora::CVarOperation* CVelmora::VarOperation(const std::string& operation) const {
    auto it = m_varOperations.find(operation);
    return it == m_varOperations.end() ? nullptr : &it->second;
}

bool CVelmora::IsSkipping() const {
    return m_playModes->IsSkipping() || m_debugSkipTarget != 0;
}

std::string CVelmora::Text(const char* utf8) const {
    return Utf8ToEngine(utf8, GetEngineCharset());
}

void CVelmora::Log(int level, const std::string& text) {
    if (!m_log->Enabled(level)) return;
    m_log->Write(level, static_cast<int>(m_callStack.size()), EngineToUtf8(text, GetEngineCharset()));
}

std::string CVelmora::TagPosition(const CScriptBlock& tag) const {
    if (tag.GetLine() < 0) return tag.GetSource() + "(" + std::to_string(-tag.GetLine()) + ")";
    return m_caret.file + "(" + std::to_string(tag.GetLine()) + ")";
}

void CVelmora::LogTag(int level, const CScriptBlock& tag, const std::string& message) {
    if (!m_log->Enabled(level)) return;
    Log(level, TagPosition(tag) + ": [" + tag.GetName() + "] " + message);
}

std::string CVelmora::CaretPosition() const {
    auto script = m_caret.file.empty() ? nullptr : m_scripts->Find(m_caret.file);
    int line = 0;
    if (script && !script->tags.empty()) {
        const size_t last = std::min<size_t>(m_caret.index ? m_caret.index - 1 : 0, script->tags.size() - 1);
        line = script->tags[last].GetLine();
    }
    return m_caret.file + "(" + std::to_string(line) + ")";
}

void CVelmora::LogHere(int level, const std::string& message) {
    if (m_positionTag)
        LogTag(level, *m_positionTag, message);
    else
        Log(level, CaretPosition() + ": " + message);
}

bool CVelmora::CallStackFull() {
    if (m_callStack.size() < m_callStackLimit) return false;
    LogHere(1, Text("呼び出しの深さが上限に達したため、呼び出しは行われません。") +
                   Text("(system.ini の CALL_STACK_LIMIT: ") + std::to_string(m_callStackLimit) + ")");
    return true;
}

void CVelmora::ResetExecutor(bool reload) {
    m_caret.queue.clear();
    m_pendingHandlers.clear();
    // The modules first: leaving auto mode still sees its icon and handlers.
    for (const auto& module : m_modules) module->Reset(reload);
    m_keyConfig->SetDefaults();
    m_deferred.clear();
    m_caret = CCaret();
    m_callStack.clear();
    m_macroFiles = {"macro.iet"};
    m_screenDirection = m_previousScreenDirection = 0;
    m_debugSkipTarget = 0;
    m_eventHandlers.clear();
    m_keyHandlers.clear();
    m_repeatKeyHandlers.clear();
    const SGameConfig& config = m_context->Config();
    m_log->SetMode(config.debugMode);
    m_log->SetLevel(config.debugLevel);
    const int limit = config.callStackLimit;
    m_callStackLimit = limit > 0 ? static_cast<size_t>(limit) : kDefaultCallStackLimit;
}

bool CVelmora::Boot(bool reload) {
    std::string boot = m_context->Config().boot;
    ResetExecutor(reload);
    m_caret.file = boot;
    if (!reload) {
        for (const char* name : {"s.bgmvol", "s.sevol", "s.videovol", "s.automodewait"})
            m_variables->SetInt(name, 1000);
        if (m_saveData) m_saveData->LoadGlobals();
        SetSystemVariables();
        m_previousScreenDirection = m_screenDirection;
    }
    if (boot.empty() || m_scripts->Load(boot)) return true;
    m_caret.file = boot;  // the loader may have added ".iet"
    return false;
}

void CVelmora::RunTag(const CScriptBlock& source, bool quiet) {
    CScriptBlock tag = source;
    CPositionScope position(m_positionTag, tag);
    m_variables->ExpandAttributes(tag);
    if (!quiet && m_log->Enabled(3) && !IsInternalName(tag.GetName())) {
        std::string attrs;
        for (const auto& [key, raw] : source.Attributes()) {
            if (IsInternalName(key)) continue;
            attrs += " " + key + "=\"" + raw + "\"";
            if (!raw.empty() && raw[0] == '$') attrs += "(" + tag.Get(key) + ")";
        }
        if (tag.GetLine() == 0)
            Log(3, "[" + tag.GetName() + attrs + "]");
        else
            Log(3, TagPosition(tag) + ": [" + tag.GetName() + attrs + "]");
    }
    if (m_tagFilter && !quiet && tag.GetLine() >= 0) {
        std::string error;
        const bool veto = m_tagFilter(tag, error);
        if (!error.empty())
            Log(1, "[Lua] TagFilter " + tag.GetName() + ": " + error);
        else if (veto)
            return;
    }
    auto it = m_tags.find(tag.GetName());
    if (it != m_tags.end()) {
        it->second(tag, quiet);
        if (auto extensions = m_tagExtensions.find(tag.GetName()); extensions != m_tagExtensions.end())
            for (const CTagExtension& run : extensions->second) run(CTagCall(*this, tag, quiet));
        return;
    }
    if (RunMacro(tag)) return;
    if (tag.Has(kAttrHandlerTag) && m_luaCall) {
        std::string error;
        if (m_luaCall(tag.GetName(), tag, error)) LogTag(1, tag, error);
        return;
    }
    LogTag(1, tag, Text("未知のタグ、または未定義のマクロです。"));
}

bool CVelmora::RunMacro(const CScriptBlock& tag) {
    for (auto file = m_macroFiles.rbegin(); file != m_macroFiles.rend(); ++file) {
        std::string name = *file;
        if (m_scripts->Load(name)) continue;
        auto script = m_scripts->Find(name);
        if (!script || !script->labels.count(tag.GetName())) continue;
        // The macro exists; only a full call stack stops the call, and Call said so.
        if (Call(*file, tag.GetName())) return true;
        CVelmoraVariables* scope = m_variables->GetTopScope();
        for (const auto& [key, value] : tag.Attributes()) scope->SetString(key, value);
        return true;
    }
    return false;
}

bool CVelmora::Jump(const std::string& file, const std::string& label) {
    std::string name = file.empty() ? m_caret.file : file;
    auto script = m_scripts->Load(name) ? nullptr : m_scripts->Find(name);
    if (!script) {
        LogHere(1, Text(kPlaceNotFound) + Text("(ファイル ") + name + Text(" がありません)"));
        return true;
    }
    uint32_t index = 0;
    if (!label.empty()) {
        auto it = script->labels.find(label);
        if (it == script->labels.end()) {
            LogHere(1,
                    Text(kPlaceNotFound) + "(" + name + Text(" にラベル *") + label + Text(" がありません)"));
            return true;
        }
        index = it->second;
    }
    m_caret.file = name;
    m_caret.index = index;
    m_caret.reason = WAIT_NONE;
    m_caret.ClearConditions();
    m_caret.queue.clear();
    m_messageText->RemoveClickGlyph();
    return false;
}

bool CVelmora::Call(const std::string& file, const std::string& label) {
    if (CallStackFull()) return true;
    CCaret caller = m_caret;
    if (Jump(file, label)) return true;
    m_callStack.push_back(std::move(caller));
    m_playModes->OnCall();
    m_variables->PushScope();
    return false;
}

bool CVelmora::Return() {
    if (m_callStack.empty()) return true;
    m_caret = m_callStack.back();
    m_callStack.pop_back();
    m_playModes->OnReturn();
    m_variables->PopScope();
    return false;
}

void CVelmora::SetWaitReason(int reason) {
    if (m_caret.reason == WAIT_LOCK) return;
    m_caret.previousReason = m_caret.reason;
    m_caret.reason = reason;
    if (reason == WAIT_NONE) {
        if (m_caret.previousReason == WAIT_CLICK) RunLuaHook(LUA_HOOK_CLICK_WAIT_OUT);
        m_caret.ClearConditions();
        m_messageText->RemoveClickGlyph();
    } else if (reason == WAIT_CLICK) {
        RunLuaHook(LUA_HOOK_CLICK_WAIT_IN);
        if (m_saveData) m_saveData->AutoSaveCheck(IsSkipping());
    } else if (reason == WAIT_STOP) {
        if (m_saveData) m_saveData->AutoSaveCheck(IsSkipping());
    } else if (reason == WAIT_EXIT && m_caret.previousReason != WAIT_EXIT) {
        if (m_saveData) m_saveData->AutoSave();
    }
}

void CVelmora::Resume() {
    m_caret.reason = m_caret.previousReason;
}

bool CVelmora::RunHandler(const CScriptBlock& handler) {
    if (handler.GetName().empty()) return true;
    CPositionScope position(m_positionTag, handler);
    const bool hasFile = handler.Has("file"), hasLabel = handler.Has("label");
    if (!hasFile && !hasLabel) {
        if (handler.Has("handler")) {
            if (CallStackFull()) return true;
            m_callStack.push_back(m_caret);
            m_caret = CCaret();
            m_playModes->OnCall();
        }
    } else {
        const std::string& call = handler.Get("call");
        bool failed = handler.Has("call") && call != "0" ? Call(handler.Get("file"), handler.Get("label"))
                                                         : Jump(handler.Get("file"), handler.Get("label"));
        if (failed) return true;
    }
    if (handler.Has("handler")) {
        CScriptBlock tag(handler.Get("handler"), handler.Attributes(), handler.GetLine());
        tag.SetSource(handler.GetSource());
        tag.Set(kAttrHandlerTag, "1");
        m_caret.queue.push_back(tag);
    }
    return false;
}

void CVelmora::AddMacroFile(const std::string& file) {
    for (const auto& f : m_macroFiles)
        if (f == file) return;
    m_macroFiles.push_back(file);
}

void CVelmora::RemoveMacroFile(const std::string& file) {
    for (auto it = m_macroFiles.begin(); it != m_macroFiles.end(); ++it) {
        if (*it == file) {
            m_macroFiles.erase(it);
            return;
        }
    }
}

void CVelmora::ReloadScripts() {
    m_scripts->Clear();
    std::string name = m_caret.file;
    if (!name.empty()) m_scripts->Load(name);
    for (const CCaret& caret : m_callStack) {
        name = caret.file;
        if (!name.empty()) m_scripts->Load(name);
    }
}

int CVelmora::GameWidth() const {
    return m_stage ? m_stage->GameWidth() : m_context->Config().width;
}

int CVelmora::GameHeight() const {
    return m_stage ? m_stage->GameHeight() : m_context->Config().height;
}

void CVelmora::FitToWindow(int width, int height) {
    if (!m_stage) return;
    m_stage->FitToWindow(width, height);
    // The stage maps game = (window - offset) / scale; the key table keeps
    // the reciprocal.
    const float scale = m_stage->InputScale();
    m_input->SetScale(scale > 0 ? 1.0f / scale : 1.0f);
    m_input->SetOffset(m_stage->InputOffset().x, m_stage->InputOffset().y);
}

bool CVelmora::CallLua(const std::string& function, const CScriptBlock& tag, std::string& error) {
    if (!m_luaCall) {
        error = "Lua is not running";
        return true;
    }
    return m_luaCall(function, tag, error);
}

CNativeLibrary* CVelmora::NativeLibrary(const std::string& module, std::string& error) {
    auto it = m_nativeLibraries.find(module);
    if (it != m_nativeLibraries.end()) return it->second.get();
    auto library = std::make_unique<CNativeLibrary>();
    if (library->Load(module)) {
        error = library->LastError();
        return nullptr;
    }
    return (m_nativeLibraries[module] = std::move(library)).get();
}

}  // namespace velmora
