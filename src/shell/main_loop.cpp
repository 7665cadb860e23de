/*
 * Creates the game window from configuration values, loads the boot script and runs a fixed-rate
 * loop. Each frame polls events and presents, then either sleeps until its deadline on a real
 * clock or, in headless runs, steps the virtual clock instead.
 */
#include "shell/main_loop.h"

#include <vector>

#include "core/dynamic_variables.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "shell/game_files.h"

namespace velmora {

CMainLoop::CMainLoop(std::shared_ptr<IPlatform> platform) : m_platform(std::move(platform)), m_window(*m_platform) {}

CMainLoop::~CMainLoop() { m_window.Destroy(); }

CMainLoop::ECreateResult CMainLoop::Create() {
    const CDynamicVariables& store = CDynamicVariables::Instance();
    SWindowDesc desc;
    desc.clientWidth = store.GetInteger("ini.Width");
    desc.clientHeight = store.GetInteger("ini.Height");
    // Frameless wins over Resizable when both are set.
    desc.style = store.GetBoolean("ini.Frameless")   ? EWindowStyle::Frameless
                 : store.GetBoolean("ini.Resizable") ? EWindowStyle::Resizable
                                                     : EWindowStyle::Fixed;
    if (m_window.Create(desc)) return ECreateResult::NoWindow;
    m_window.SetFixedAspect(store.GetBoolean("ini.FixedAspectRatio"));
    return Boot() ? ECreateResult::BootFailed : ECreateResult::Ok;
}

bool CMainLoop::Boot() {
    // Loading the boot script is what booting needs of the file layer.
    return ReadGameFile(CDynamicVariables::Instance().GetString("ini.Boot"), m_bootScript);
}

bool CMainLoop::HandleEvents() {
    std::vector<SWindowEvent> events;
    m_platform->PollEvents(events);
    for (const auto& e : events)
        if (e.type == SWindowEvent::Close) return true;
    return false;
}

void CMainLoop::Draw() { m_window.Window()->Present(nullptr, 0, 0, 0); }

void CMainLoop::Run(long long frameLimit) {
    CVirtualClock* virtualClock = m_platform->VirtualClock();
    IClock& clock = m_platform->Clock();
    // Frame n is due at start + n * 1000 / 60 ms; a late loop does not
    // sleep, an early one sleeps until the frame is due.
    const uint32_t start = clock.NowMs();
    for (m_frame = 0; frameLimit < 0 || m_frame < static_cast<uint64_t>(frameLimit); ++m_frame) {
        if (virtualClock) virtualClock->SetFrame(m_frame);
        if (HandleEvents()) break;
        Draw();
        if (!virtualClock) {
            // Deadlines are counted from start, so integer rounding does not drift: frames 0, 1
            // and 2 end at 16, 33 and 50 ms.
            uint32_t due = start + static_cast<uint32_t>((m_frame + 1) * 1000 / kFrameRate);
            // The signed difference stays correct across the 32-bit millisecond wrap. A late frame
            // gives zero or less and does not sleep.
            int32_t wait = static_cast<int32_t>(due - clock.NowMs());
            if (wait > 0) m_platform->SleepMs(static_cast<uint32_t>(wait));
        }
    }
}

}  // namespace velmora
