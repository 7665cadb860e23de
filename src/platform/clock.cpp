/*
 * Steady-clock milliseconds cut to 32 bits, so the value wraps after about 49.7 days.
 */
#include "platform/clock.h"

#include <chrono>

namespace velmora {

uint32_t CSystemClock::NowMs() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace velmora
