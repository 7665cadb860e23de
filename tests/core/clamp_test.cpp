/*
 * Checks that ClampToInt truncates toward zero, saturates at INT_MIN and INT_MAX for large values
 * and infinities, and maps NaN to 0.
 */
#include "core/clamp.h"

#include <gtest/gtest.h>

#include <limits>

namespace velmora {
namespace {

TEST(Clamp, HoldsDoublesToTheIntRange) {
    const double inf = std::numeric_limits<double>::infinity();
    struct {
        double value;
        int result;
    } cases[] = {
        {0.0, 0},
        {2.9, 2},
        {-2.9, -2},
        {2147483646.5, 2147483646},
        {2147483647.0, INT_MAX},
        {2147483648.0, INT_MAX},
        {1e20, INT_MAX},
        {inf, INT_MAX},
        {-2147483648.5, INT_MIN},
        {-1e20, INT_MIN},
        {-inf, INT_MIN},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {static_cast<double>(2147483647.0f), INT_MAX},  // a float rounds up past INT_MAX
    };
    // The value is streamed into the failure message, so a failing row names its input.
    for (const auto& c : cases) EXPECT_EQ(ClampToInt(c.value), c.result) << c.value;
}

}  // namespace
}  // namespace velmora
