// The thirty easing curves (Robert Penner's equations): t time since the
// start, b the start value, c the change, d the duration.
#pragma once

#include <string_view>

namespace velmora {

enum EEase : int {
    EASE_LINEAR = 0,
    EASE_IN_QUAD,
    EASE_OUT_QUAD,
    EASE_INOUT_QUAD,
    EASE_IN_CUBIC,
    EASE_OUT_CUBIC,
    EASE_INOUT_CUBIC,
    EASE_IN_QUART,
    EASE_OUT_QUART,
    EASE_INOUT_QUART,
    EASE_IN_QUINT,
    EASE_OUT_QUINT,
    EASE_INOUT_QUINT,
    EASE_IN_EXPO,
    EASE_OUT_EXPO,
    EASE_INOUT_EXPO,
    EASE_IN_CIRC,
    EASE_OUT_CIRC,
    EASE_INOUT_CIRC,
    EASE_IN_SINE,
    EASE_OUT_SINE,
    EASE_INOUT_SINE,
    EASE_IN_BACK,
    EASE_OUT_BACK,
    EASE_INOUT_BACK,
    EASE_IN_ELASTIC,
    EASE_OUT_ELASTIC,
    EASE_INOUT_ELASTIC,
    EASE_IN_BOUNCE,
    EASE_OUT_BOUNCE,
    EASE_INOUT_BOUNCE,
    EASE_COUNT
};

// The curve named by a script ("easeout_quad", ...); linear for anything else.
int EaseByName(std::string_view name);

double Ease(int ease, double t, double b, double c, double d);

}  // namespace velmora
