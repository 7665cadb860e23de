/*
 * Builds the engine object around its subsystems and wires the hooks that point back into it. The
 * constructor registers the executor's own tags before the play-modes module, so later modules can
 * take over tag names. Modules added afterwards are connected once each, and Boot resets them
 * along with the executor and loads the boot script. The destructor removes the logger, pointer
 * input and tweens that refer to this object, and a cache keeps opened native libraries alive.
 */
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
#include "script/compute.h"
#include "script/engine_events.h"
#include "script/engine_log.h"
#include "script/engine_module.h"
#include "script/engine_services.h"
#include "script/executor.h"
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

}  // namespace

// A null context falls back to a default CGameContext; the random generator is seeded with the
// current time in whole seconds.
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
      m_executor(std::make_unique<CExecutor>(*this)),
      m_random(static_cast<std::mt19937::result_type>(std::chrono::duration_cast<std::chrono::seconds>(
                                                          std::chrono::system_clock::now().time_since_epoch())
                                                          .count())) {
    // A true result from OpenFile is treated as failure to open the file.
    if (!logFile.empty() && m_log->OpenFile(logFile))
        std::fprintf(stderr, "velmora: cannot write the log file \"%s\"\n", logFile.c_str());
    // The touch wrapper is built on the input object, so it is made after m_input exists.
    m_touch = std::make_unique<CVelmoraTouch>(*m_input);
    if (m_stage) m_stage->SetPointerInput(m_input.get());
    m_scripts->SetLogger([this](const std::string& line) { Log(1, line); });
    // The file layer is the process's; its lines go to the engine's log.
    m_variables->SetCharset(m_context->Charset());
    // The file layer's lines go to the engine's log.
    m_context->Files()->LooseFiles().SetLogger(
        [this](int level, const std::string& text) { Log(level, Utf8ToEngine(text, m_context->Charset())); });
    // These are registered as fallbacks for when no module provides the service: text then counts
    // as shown, and no sound channel exists.
    m_services->SetFallback<IMessageText>(&g_noMessageText);
    m_services->SetFallback<ISoundChannels>(&g_noSoundChannels);
    std::vector<std::string> clashes;
    // The executor's tags go in first, so a module added later that registers the same name takes
    // it over; clashes at this point are not logged.
    m_tagTable->Add(ExecutorTags(*this), clashes);
    m_playModes = std::make_shared<CPlayModes>(*this);
    AddModule(m_playModes);
}

CVelmora::~CVelmora() {
    // The context is shared and may outlive the engine, so its file layer must stop calling a
    // logger that captures this.
    m_context->Files()->LooseFiles().SetLogger(nullptr);
    if (m_stage) m_stage->SetPointerInput(nullptr);
    // Running tweens' completion actions point into this engine and its stage.
    m_context->Tweens()->Clear();
}

void CVelmora::AddModule(std::shared_ptr<IEngineModule> module) {
    std::vector<std::string> clashes;
    m_tagTable->Add(module->Describe(), clashes);
    // The module named here is the owner of the last descriptor, which is the one just added.
    for (const std::string& name : clashes)
        Log(1, "[" + name + "] is registered by two modules; the one added last (" +
                   m_tagTable->Descriptors().back().Module() + ") handles it");
    m_modules.push_back(std::move(module));
}

void CVelmora::SetCheckAttributes(bool check) {
    m_attributeCheck = check ? std::make_unique<CAttributeCheck>(*this, *m_tagTable) : nullptr;
}

void CVelmora::ConnectModules() {
    // m_connected counts the modules already connected, so a repeated call connects only the
    // modules added since the last one.
    for (; m_connected < m_modules.size(); ++m_connected)
        m_modules[m_connected]->Connect(*m_services, *m_events);
}

std::string CVelmora::Text(const char* utf8) const {
    return Utf8ToEngine(utf8, m_context->Charset());
}

std::string CVelmora::StringLimitText() const {
    // The text around the limit is UTF-8 source converted to the engine charset, with the byte
    // limit placed between the two parts.
    return Text("文字列が長くなりすぎるため、処理しませんでした。(上限: ") +
           std::to_string(CCompute::kMaxStringBytes) + Text(" バイト)");
}

void CVelmora::Log(int level, const std::string& text) {
    // Returning early skips the charset conversion for disabled levels; the call-stack depth is
    // passed along with each line.
    if (!m_log->Enabled(level)) return;
    m_log->Write(level, static_cast<int>(m_executor->CallStack().size()),
                 EngineToUtf8(text, m_context->Charset()));
}

void CVelmora::LogTag(int level, const CScriptBlock& tag, const std::string& message) {
    // This check is repeated here so that the position string is not built for a disabled level.
    if (!m_log->Enabled(level)) return;
    Log(level, m_executor->TagPosition(tag) + ": [" + tag.GetName() + "] " + message);
}

bool CVelmora::Boot(bool reload) {
    const SGameConfig& config = m_context->Config();
    std::string boot = config.boot;
    ConnectModules();
    m_executor->DropQueued();
    // The modules first: leaving auto mode still sees its icon and handlers.
    for (const auto& module : m_modules) module->Reset(reload);
    m_keyConfig->SetDefaults();
    m_deferred.clear();
    m_tagTable->ResetMacroFiles();
    m_log->SetMode(config.debugMode);
    m_log->SetLevel(config.debugLevel);
    m_executor->Reset(boot, config.callStackLimit);
    if (!reload) {
        // Only a first boot sets these defaults, and it does so before the saved globals load, so
        // values from save data replace them; a reload keeps the current variables.
        for (const char* name : {"s.bgmvol", "s.sevol", "s.videovol", "s.automodewait"})
            m_variables->SetInt(name, 1000);
        if (ISaveData* saveData = m_services->Find<ISaveData>()) saveData->LoadGlobals();
        SetSystemVariables();
    }
    // An empty boot name also returns true, which is the failure result.
    if (boot.empty() || m_scripts->Load(boot)) return true;
    m_executor->Caret().file = boot;  // the loader may have added ".iet"
    return false;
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
    // Example: a stage scale of 2 gives an input scale of 0.5; a scale of 0 or below leaves the
    // input scale at 1.
    m_input->SetScale(scale > 0 ? 1.0f / scale : 1.0f);
    m_input->SetOffset(m_stage->InputOffset().x, m_stage->InputOffset().y);
}

CSharedLibrary* CVelmora::NativeLibrary(const std::string& module, std::string& error) {
    auto it = m_nativeLibraries.find(module);
    // Libraries are cached by the module string exactly as given, so each name is opened only
    // once.
    if (it != m_nativeLibraries.end()) return it->second.get();
    auto library = std::make_unique<CSharedLibrary>(CSharedLibrary::ELifetime::OBJECT);
    // A name with a folder is a file of the game; a bare name is searched
    // for as the system searches libraries.
    const std::string path =
        module.find('/') == std::string::npos ? module : m_context->Files()->InGameRoot(module);
    // A failed open is not cached, so a later call with the same name tries again; error carries
    // the reason.
    if (library->Open(path, error)) return nullptr;
    return (m_nativeLibraries[module] = std::move(library)).get();
}

}  // namespace velmora
