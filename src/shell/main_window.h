// The application and its main window: the main loop at 60 frames per
// second, the window's events handed to the engine, and the engine itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "script/engine_window.h"
#include "shell/game_window.h"
#include "shell/input_replay.h"

namespace velmora {

class CFps;
class CGameContext;
class CInputModule;
class CSoundModule;
class IGraphicsRenderer;
class CStage;
class CVelmora;
class IPlatform;

// Runs the main loop: each turn handles the pending window events, paces
// itself (or steps the virtual clock of a headless run), updates and draws.
class CGameApplication {
public:
    virtual ~CGameApplication();
    // Until the window closes or frameLimit frames have run (frameLimit < 0:
    // no limit). Returns the process result.
    int Run(IPlatform& platform, long long frameLimit);

protected:
    // Returns true when the application should end.
    virtual bool HandleEvents(uint64_t frame) = 0;
    // Returns true when the application should end.
    virtual bool Update(uint32_t frameTime) = 0;
    virtual void Draw(uint64_t frame) = 0;
    // Whether the pacer should run unthrottled (skipping).
    virtual bool Unthrottled() const { return false; }

private:
    std::unique_ptr<CFps> m_fps;
};

class CMainWindow : public CGameApplication, public CGameWindow, public IEngineWindow {
public:
    struct SOptions {
        std::string logFile;          // the engine log of debug mode 1
        std::string inputFile;        // input replay (headless)
        std::vector<uint64_t> shots;  // frames whose picture is written to shotDir
        std::string shotDir;
        std::string audioOut;   // headless: the mixed output as a WAV file
        std::string speechOut;  // self-voicing into this WAV file instead of a voice
        int debugServer = 0;    // a port: the debug server runs from the start
        std::string debugRoot;  // its static files (a system path); empty: the game's "debug"
        bool reload = false;    // live reload (also on in debug mode)
    };
    // BadOption: a command-line option (the replay file, the renderer) cannot be used.
    enum class ECreateResult { Ok, BadOption, NoWindow, ScreenTooSmall, BootFailed };

    // context: the game's configuration and folders, handed on to the engine.
    CMainWindow(IPlatform& platform, std::shared_ptr<CGameContext> context, SOptions options);
    ~CMainWindow() override;

    // Creates the window from the configuration, the engine, and boots it.
    // detail: for BadOption the error; for NoWindow and ScreenTooSmall what
    // the author can change (empty when nothing is known).
    ECreateResult Create(std::string& detail);
    CVelmora* Engine() const { return m_engine.get(); }
    // Whether a picture of SOptions::shots could not be written.
    bool ShotFailed() const { return m_shotFailed; }
    // Stops the sound output and completes SOptions::audioOut; true, with
    // why, when that file could not be written.
    bool CloseAudio(std::string& why);

    // IEngineWindow
    void SetCaption(const std::string& text) override;
    // Alt+Enter and F11 switch between the window and full screen.
    static constexpr int kFullScreenKey = 0x7A;  // F11
    void ToggleFullScreen() override;
    bool IsFullScreen() const override { return CGameWindow::IsFullScreen(); }
    bool IsMinimized() const override;
    void ToggleMinimized() override;
    void WarpPointer(int x, int y) override;
    void ShowCursor(bool show) override;
    const std::shared_ptr<CStage>& Stage() const { return m_stage; }

protected:
    bool HandleEvents(uint64_t frame) override;
    bool Update(uint32_t frameTime) override;
    void Draw(uint64_t frame) override;
    bool Unthrottled() const override;

private:
    // Returns true when the window should close.
    bool OnEvent(const SWindowEvent& e);
    // Screen-saver mode: any key, button, wheel or second pointer position
    // ends the program.
    bool ScreenSaverEnds(const SWindowEvent& e);

    IPlatform& m_platform;
    std::shared_ptr<CGameContext> m_context;
    SOptions m_options;
    bool m_screenSaver = false;
    bool m_softwareMode = true;
    // The stage and the pointer follow the client area's size.
    void FitToClient();
    bool m_screenSaverPointerSeen = false;
    bool m_shotFailed = false;
    int m_screenSaverX = 0, m_screenSaverY = 0;
    CInputReplay m_replay;
    std::unique_ptr<CVelmora> m_engine;
    CInputModule* m_inputModule = nullptr;  // owned by the engine
    CSoundModule* m_soundModule = nullptr;  // owned by the engine
    std::shared_ptr<IGraphicsRenderer> m_renderer;
    std::shared_ptr<CStage> m_stage;
};

}  // namespace velmora
