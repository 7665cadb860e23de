// The pacer: keeps a steady 60 updates per second. When drawing cannot keep
// up it drops draws, never updates, until the clock is caught up or a whole
// second was lost (then the schedule starts over). Unthrottled (skipping), it
// neither waits nor drops.
#pragma once

#include <cstdint>
#include <functional>

namespace velmora {

class IClock;

class CFps {
public:
    using CSleep = std::function<void(uint32_t ms)>;

    CFps(IClock& clock, CSleep sleep, int rate = 60);

    // One main-loop turn: waits until the frame is due and returns whether
    // this frame should be drawn.
    bool Pace();

    uint32_t FrameTime() const { return m_frameTime; }
    void SetUnthrottled(bool unthrottled) { m_unthrottled = unthrottled; }
    bool IsUnthrottled() const { return m_unthrottled; }
    float Period() const { return m_period; }

private:
    IClock& m_clock;
    CSleep m_sleep;
    int m_rate;
    float m_period;
    uint32_t m_frameTime = 0;
    uint32_t m_last = 0;  // 0: no frame paced yet
    float m_remainder = 0;
    bool m_skipDraw = false;
    bool m_unthrottled = false;
};

}  // namespace velmora
