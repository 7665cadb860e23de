// The main window and the frame loop at 60 frames per second.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "shell/game_window.h"

namespace velmora {

class IPlatform;

class CMainLoop {
public:
    enum class ECreateResult { Ok, NoWindow, BootFailed };
    static constexpr int kFrameRate = 60;

    explicit CMainLoop(std::shared_ptr<IPlatform> platform);
    ~CMainLoop();

    // Creates the window from the configuration and boots the game.
    ECreateResult Create();
    // Runs until the window closes or, when frameLimit >= 0, until that many
    // frames have run. Headless runs step the virtual clock frame by frame.
    void Run(long long frameLimit);

    uint64_t FrameCount() const { return m_frame; }

private:
    bool Boot();
    bool HandleEvents();
    void Draw();

    std::shared_ptr<IPlatform> m_platform;
    CGameWindow m_window;
    std::string m_bootScript;
    uint64_t m_frame = 0;
};

}  // namespace velmora
