/*
 * Paces frames against a millisecond clock. Each Pace call compares the time since the last paced
 * frame with one period plus a carried remainder, sleeping when early and asking for no draw when
 * late.
 */
#include "shell/fps.h"

#include <cmath>

#include "platform/clock.h"

namespace velmora {

namespace {
// A rate of zero or less falls back to 60, and 60 gives a period of 16.67 ms.
float PeriodOf(int rate) { return 1000.0f / static_cast<float>(rate > 0 ? rate : 60); }
}  // namespace

CFps::CFps(IClock& clock, CSleep sleep, int rate)
    : m_clock(clock), m_sleep(std::move(sleep)), m_rate(rate), m_period(PeriodOf(rate)) {}

bool CFps::Pace() {
    const uint32_t now = m_clock.NowMs();
    m_frameTime = now;
    if (m_unthrottled) {
        m_last = 0;
        return true;
    }
    if (m_last == 0) {
        m_last = now;
        return true;
    }
    const uint32_t elapsed = now - m_last;
    if (elapsed >= 1000) {
        // A stall (a modal dialog, a debugger): don't try to catch up.
        m_remainder = 0;
        m_skipDraw = m_unthrottled = false;
        m_last = now;
        m_period = PeriodOf(m_rate);
        return true;
    }
    // The remainder carries fractions and missed periods. At 60 Hz with 20 ms elapsed, d is -3.33,
    // so the frame is not drawn, m_last stays put and the next deadline becomes 33.33 ms after it.
    const float sum = m_period + m_remainder;
    float d = sum - static_cast<float>(elapsed);
    if (d < 0) {
        // Behind: update without drawing until the updates catch up.
        m_remainder = sum;
        m_skipDraw = true;
        return false;
    }
    m_skipDraw = false;
    if (d < 1) {
        m_last = now;
        m_remainder = d;
        return true;
    }
    m_sleep(static_cast<uint32_t>(std::floor(d)));
    const uint32_t t = m_clock.NowMs();
    d -= static_cast<float>(t - now);
    m_last = t;
    m_frameTime = t;
    m_remainder = d;
    return true;
}

}  // namespace velmora
