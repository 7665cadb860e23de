// Numbers from scripts and game files as integers. A cast of a double that
// lies outside the integer range (1e20, infinity, NaN) is undefined
// behaviour, so every such value passes through here.
#pragma once

#include <climits>
#include <cmath>

namespace velmora {

// The value without its fraction (towards zero), held to the int range; NaN
// gives 0.
inline int ClampToInt(double value) {
    if (std::isnan(value)) return 0;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(value);
}

}  // namespace velmora
