#include "shell/main_window.h"

#include <vector>

#include "core/dynamic_variables.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "script/velmora.h"
#include "shell/fps.h"

namespace velmora {

CGameApplication::~CGameApplication() = default;

int CGameApplication::Run(IPlatform& platform, long long frameLimit) {
    CVirtualClock* virtualClock = platform.VirtualClock();
    m_fps = std::make_unique<CFps>(platform.Clock(), [&platform](uint32_t ms) { platform.SleepMs(ms); });
    for (uint64_t frame = 0; frameLimit < 0 || frame < static_cast<uint64_t>(frameLimit); ++frame) {
        if (virtualClock) virtualClock->SetFrame(frame);
        if (HandleEvents(frame)) break;
        // A headless run updates and draws every frame at its virtual time.
        bool draw = true;
        uint32_t frameTime = platform.Clock().NowMs();
        if (!virtualClock) {
            draw = m_fps->Pace();
            frameTime = m_fps->FrameTime();
        }
        bool quit = Update(frameTime);
        m_fps->SetUnthrottled(Unthrottled());
        if (draw) Draw(frame);
        if (quit) break;
    }
    return 0;
}

CMainWindow::CMainWindow(IPlatform& platform, SOptions options)
    : CGameWindow(platform), m_platform(platform), m_options(std::move(options)) {}

CMainWindow::~CMainWindow() {
    // The engine goes before its window.
    m_engine.reset();
    Destroy();
}

CMainWindow::ECreateResult CMainWindow::Create(std::string& error) {
    const CDynamicVariables& store = CDynamicVariables::Instance();
    if (!m_options.inputFile.empty() && m_replay.Load(m_options.inputFile, error)) return ECreateResult::NoWindow;
    SWindowDesc desc;
    desc.clientWidth = store.GetInteger("ini.Width");
    desc.clientHeight = store.GetInteger("ini.Height");
    desc.style = store.GetBoolean("ini.Frameless")   ? EWindowStyle::Frameless
                 : store.GetBoolean("ini.Resizable") ? EWindowStyle::Resizable
                                                     : EWindowStyle::Fixed;
    if (CGameWindow::Create(desc)) return ECreateResult::NoWindow;
    SetFixedAspect(store.GetBoolean("ini.FixedAspectRatio"));
    m_engine = std::make_unique<CVelmora>(m_platform, m_options.logFile);
    return m_engine->Boot(false) ? ECreateResult::BootFailed : ECreateResult::Ok;
}

bool CMainWindow::HandleEvents(uint64_t frame) {
    m_replay.Apply(frame, m_platform);
    std::vector<SWindowEvent> events;
    m_platform.PollEvents(events);
    bool quit = false;
    for (const auto& e : events) {
        switch (e.type) {
            case SWindowEvent::Close:
                quit = true;
                break;
            case SWindowEvent::Resized:
                KeepAspect(e.width, e.height);
                break;
            default:
                break;
        }
    }
    return quit;
}

bool CMainWindow::Update(uint32_t frameTime) {
    m_engine->UpdateFrame(frameTime);
    return m_engine->WaitReason() == CVelmora::WAIT_EXIT;
}

void CMainWindow::Draw(uint64_t) { Window()->Present(nullptr, 0, 0, 0); }

bool CMainWindow::Unthrottled() const { return false; }

}  // namespace velmora
