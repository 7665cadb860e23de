// Millisecond clocks: the monotonic system clock of windowed runs and the
// virtual clock of headless runs, where frame f happens at 1000 + f*1000/60 ms.
#pragma once

#include <cstdint>

namespace velmora {

class IClock {
public:
    virtual ~IClock() = default;
    virtual uint32_t NowMs() = 0;
};

class CSystemClock : public IClock {
public:
    uint32_t NowMs() override;
};

class CVirtualClock : public IClock {
public:
    static uint32_t FrameTime(uint64_t frame) { return static_cast<uint32_t>(1000 + frame * 1000 / 60); }
    void SetFrame(uint64_t frame) { m_now = FrameTime(frame); }
    uint32_t NowMs() override { return m_now; }

private:
    uint32_t m_now = 1000;
};

}  // namespace velmora
