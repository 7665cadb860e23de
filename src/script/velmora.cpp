#include "script/velmora.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "core/charset.h"
#include "core/encoding.h"
#include "display/stage.h"
#include "files/file_system.h"
#include "input/input.h"
#include "input/key_config.h"
#include "input/touch.h"
#include "motion/tween.h"
#include "platform/shared_library.h"
#include "script/attribute_check.h"
#include "script/engine_events.h"
#include "script/engine_log.h"
#include "script/engine_module.h"
#include "script/engine_services.h"
#include "script/executor_tags.h"
#include "script/message_text.h"
#include "script/play_modes.h"
#include "script/save_data.h"
#include "script/script_host.h"
#include "script/script_loader.h"
#include "script/sound_channels.h"
#include "script/tag_table.h"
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

void CCaret::ClearConditions() {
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
      m_scripts(std::make_unique<CScriptLoader>(m_context->Files())),
      m_tagTable(std::make_unique<CTagTable>()),
      m_services(std::make_unique<CEngineServices>()),
      m_events(std::make_unique<CEngineEvents>()),
      m_random(static_cast<std::mt19937::result_type>(std::chrono::duration_cast<std::chrono::seconds>(
                                                          std::chrono::system_clock::now().time_since_epoch())
                                                          .count())) {
    if (!logFile.empty() && m_log->OpenFile(logFile))
        std::fprintf(stderr, "velmora: cannot write the log file \"%s\"\n", logFile.c_str());
    m_touch = std::make_unique<CVelmoraTouch>(*m_input);
    if (m_stage) m_stage->SetPointerInput(m_input.get());
    m_scripts->SetLogger([this](const std::string& line) { Log(1, line); });
    m_variables->SetCharset(m_context->Charset());
    // The file layer's lines go to the engine's log.
    m_context->Files()->LooseFiles().SetLogger(
        [this](int level, const std::string& text) { Log(level, Utf8ToEngine(text, m_context->Charset())); });
    m_services->SetFallback<IMessageText>(&g_noMessageText);
    m_services->SetFallback<ISoundChannels>(&g_noSoundChannels);
    std::vector<std::string> clashes;
    m_tagTable->Add(ExecutorTags(*this), clashes);
    m_playModes = std::make_shared<CPlayModes>(*this);
    AddModule(m_playModes);
}

CVelmora::~CVelmora() {
    m_context->Files()->LooseFiles().SetLogger(nullptr);
    if (m_stage) m_stage->SetPointerInput(nullptr);
    // Running tweens' completion actions point into this engine and its stage.
    m_context->Tweens()->Clear();
}

void CVelmora::AddModule(std::shared_ptr<IEngineModule> module) {
    std::vector<std::string> clashes;
    m_tagTable->Add(module->Describe(), clashes);
    for (const std::string& name : clashes)
        Log(1, "[" + name + "] is registered by two modules; the one added last (" +
                   m_tagTable->Descriptors().back().Module() + ") handles it");
    m_modules.push_back(std::move(module));
}

void CVelmora::SetCheckAttributes(bool check) {
    m_attributeCheck = check ? std::make_unique<CAttributeCheck>(*this, *m_tagTable) : nullptr;
}

void CVelmora::ConnectModules() {
    for (; m_connected < m_modules.size(); ++m_connected)
        m_modules[m_connected]->Connect(*m_services, *m_events);
}

bool CVelmora::IsSkipping() const {
    return m_playModes->IsSkipping() || m_debugSkipTarget != 0;
}

std::string CVelmora::Text(const char* utf8) const {
    return Utf8ToEngine(utf8, m_context->Charset());
}

std::string CVelmora::StringLimitText() const {
    return Text("文字列が長くなりすぎるため、処理しませんでした。(上限: ") +
           std::to_string(CCompute::kMaxStringBytes) + Text(" バイト)");
}

void CVelmora::Log(int level, const std::string& text) {
    if (!m_log->Enabled(level)) return;
    m_log->Write(level, static_cast<int>(m_callStack.size()), EngineToUtf8(text, m_context->Charset()));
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
    m_tagTable->ResetMacroFiles();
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
    ConnectModules();
    ResetExecutor(reload);
    m_caret.file = boot;
    if (!reload) {
        for (const char* name : {"s.bgmvol", "s.sevol", "s.videovol", "s.automodewait"})
            m_variables->SetInt(name, 1000);
        if (ISaveData* saveData = m_services->Find<ISaveData>()) saveData->LoadGlobals();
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
    if (m_variables->TakeStringLimitHit()) LogTag(1, tag, StringLimitText());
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
    IScriptHost* host = m_services->Find<IScriptHost>();
    if (host && !quiet && tag.GetLine() >= 0) {
        std::string error;
        const bool veto = host->FilterTag(tag, error);
        if (!error.empty())
            Log(1, "[Lua] TagFilter " + tag.GetName() + ": " + error);
        else if (veto)
            return;
    }
    if (const STagEntry* entry = m_tagTable->FindTag(tag.GetName())) {
        const CTagCall call(*this, tag, quiet);
        const auto* extensions = m_tagTable->Extensions(tag.GetName());
        auto run = [&] {
            entry->run(call);
            if (extensions)
                for (const STagEntry* extension : *extensions) extension->run(call);
        };
        if (m_attributeCheck)
            m_attributeCheck->Run(tag, *entry, extensions, run);
        else
            run();
        return;
    }
    if (RunMacro(tag)) return;
    if (tag.Has(kAttrHandlerTag) && host) {
        std::string error;
        if (host->CallFunction(tag.GetName(), tag, error)) LogTag(1, tag, error);
        return;
    }
    LogTag(1, tag, Text("未知のタグ、または未定義のマクロです。"));
}

bool CVelmora::RunMacro(const CScriptBlock& tag) {
    const std::vector<std::string> macroFiles = m_tagTable->MacroFiles();
    for (auto file = macroFiles.rbegin(); file != macroFiles.rend(); ++file) {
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
    m_services->Get<IMessageText>().RemoveClickGlyph();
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
    ISaveData* saveData = m_services->Find<ISaveData>();
    if (reason == WAIT_NONE) {
        if (m_caret.previousReason == WAIT_CLICK) m_events->Emit(EEngineEvent::CLICK_WAIT_OUT);
        m_caret.ClearConditions();
        m_services->Get<IMessageText>().RemoveClickGlyph();
    } else if (reason == WAIT_CLICK) {
        m_events->Emit(EEngineEvent::CLICK_WAIT_IN);
        if (saveData) saveData->AutoSaveCheck(IsSkipping());
    } else if (reason == WAIT_STOP) {
        if (saveData) saveData->AutoSaveCheck(IsSkipping());
    } else if (reason == WAIT_EXIT && m_caret.previousReason != WAIT_EXIT) {
        if (saveData) saveData->AutoSave();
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

CSharedLibrary* CVelmora::NativeLibrary(const std::string& module, std::string& error) {
    auto it = m_nativeLibraries.find(module);
    if (it != m_nativeLibraries.end()) return it->second.get();
    auto library = std::make_unique<CSharedLibrary>(CSharedLibrary::ELifetime::OBJECT);
    // A name with a folder is a file of the game; a bare name is searched
    // for as the system searches libraries.
    const std::string path =
        module.find('/') == std::string::npos ? module : m_context->Files()->InGameRoot(module);
    if (library->Open(path, error)) return nullptr;
    return (m_nativeLibraries[module] = std::move(library)).get();
}

}  // namespace velmora
