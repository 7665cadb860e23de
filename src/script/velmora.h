// The engine object: owns the subsystems as modules, the tag table, the
// services and events they share, the log, the stage and the game context,
// and the script executor that the frame cycle steps.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/script_block.h"
#include "core/serializer.h"
#include "script/caret.h"
#include "script/executor.h"
#include "script/game_context.h"
#include "script/tag_call.h"

namespace velmora {

class CAttributeCheck;
class CEngineEvents;
class CEngineLog;
class CEngineServices;
class CPlayModes;
class CTagTable;
class IEngineModule;
class CSharedLibrary;
class CScriptLoader;
class CStage;
class CVelmoraInput;
class CVelmoraKeyConfig;
class CVelmoraTouch;
class CVelmoraVariables;
class IEngineWindow;
class IPlatform;

class CVelmora {
public:
    using enum EWaitReason;

    // platform: clocks, message boxes and the devices. window: the window
    // that owns the engine (null in tests). logFile: where debug mode 1
    // writes instead of standard error (empty: standard error).
    // stage: the layer tree the game draws into (null in tests of the
    // executor alone). context: the game's configuration and folders (null:
    // the defaults).
    CVelmora(IPlatform& platform, IEngineWindow* window, std::shared_ptr<CStage> stage = nullptr,
             const std::string& logFile = std::string(), std::shared_ptr<CGameContext> context = nullptr);
    ~CVelmora();
    CVelmora(const CVelmora&) = delete;
    CVelmora& operator=(const CVelmora&) = delete;

    // Resets the executor and loads the boot script; true on failure.
    bool Boot(bool reload);

    // ---- Modules, services, events and the tag table
    // Takes a module and registers its descriptor; it takes part in reset,
    // the frame's update and the waits it owns from then on. A tag or var
    // operation that an earlier module registered is taken over (logged).
    void AddModule(std::shared_ptr<IEngineModule> module);
    // Connects every module taken so far that is not yet connected: each
    // offers its services and subscribes to events. Boot connects them too.
    void ConnectModules();
    const std::vector<std::shared_ptr<IEngineModule>>& Modules() const { return m_modules; }
    CEngineServices& Services() { return *m_services; }
    CEngineEvents& Events() { return *m_events; }
    CTagTable& Tags() { return *m_tagTable; }
    // While set, a handler that reads an attribute its table does not
    // declare is logged (once per tag and attribute).
    void SetCheckAttributes(bool check);
    CPlayModes& PlayModes() { return *m_playModes; }

    // ---- Executor: the position, the call stack, the step, the waits and
    // the stored handlers.
    CExecutor& Executor() { return *m_executor; }
    const CExecutor& Executor() const { return *m_executor; }
    // While attributes are checked, the check that runs each tag.
    CAttributeCheck* AttributeCheck() { return m_attributeCheck.get(); }

    // The engine update of one frame.
    void UpdateFrame(uint32_t frameTime);
    uint32_t FrameTime() const { return m_frameTime; }

    // Runs once at the start of the next engine update.
    void Defer(std::function<void()> action) { m_deferred.push_back(std::move(action)); }

    // ---- Log (texts in the engine charset)
    void Log(int level, const std::string& text);
    // "file(line): [tag] message"
    void LogTag(int level, const CScriptBlock& tag, const std::string& message);
    // A message of our own (UTF-8 source text) in the engine charset.
    std::string Text(const char* utf8) const;
    // What a string operation that would pass CCompute::kMaxStringBytes logs.
    std::string StringLimitText() const;
    CEngineLog& EngineLog() { return *m_log; }

    // ---- Subsystems
    IPlatform& Platform() { return m_platform; }
    CGameContext& Context() { return *m_context; }
    IEngineWindow* Window() { return m_window; }
    CStage* Stage() { return m_stage.get(); }
    // The window's client area changed: the stage fits the picture into it
    // and the pointer follows.
    void FitToWindow(int width, int height);
    CVelmoraInput& Input() { return *m_input; }
    CVelmoraTouch& Touch() { return *m_touch; }
    CVelmoraKeyConfig& KeyConfig() { return *m_keyConfig; }
    CVelmoraVariables& Variables() { return *m_variables; }
    CScriptLoader& Scripts() { return *m_scripts; }
    std::mt19937& Random() { return m_random; }

    // The game screen's size in game pixels.
    int GameWidth() const;
    int GameHeight() const;

    // The licence notices of the engine and its libraries.
    static std::string Copyright();

    // Native libraries loaded by callnative, kept until the engine goes.
    CSharedLibrary* NativeLibrary(const std::string& module, std::string& error);

private:
    void SetSystemVariables();

    IPlatform& m_platform;
    std::shared_ptr<CGameContext> m_context;
    IEngineWindow* m_window;
    std::shared_ptr<CStage> m_stage;
    std::unique_ptr<CEngineLog> m_log;
    std::unique_ptr<CVelmoraInput> m_input;
    std::unique_ptr<CVelmoraTouch> m_touch;
    std::unique_ptr<CVelmoraKeyConfig> m_keyConfig;
    std::unique_ptr<CVelmoraVariables> m_variables;
    std::unique_ptr<CScriptLoader> m_scripts;
    std::unique_ptr<CTagTable> m_tagTable;
    std::unique_ptr<CEngineServices> m_services;
    std::unique_ptr<CEngineEvents> m_events;
    std::unique_ptr<CExecutor> m_executor;

    uint32_t m_frameTime = 0;

    std::vector<std::shared_ptr<IEngineModule>> m_modules;
    size_t m_connected = 0;
    std::unique_ptr<CAttributeCheck> m_attributeCheck;
    std::shared_ptr<CPlayModes> m_playModes;
    std::vector<std::function<void()>> m_deferred;

    std::mt19937 m_random;
    std::map<std::string, std::unique_ptr<CSharedLibrary>> m_nativeLibraries;
};

}  // namespace velmora
