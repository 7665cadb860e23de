/*
 * Turns an easing number and a time into a value on one of thirty curves, and turns a script's
 * curve name into that number. Ease takes t as time since the start, b as the start value, c as
 * the change and d as the duration. Most curves scale t to a fraction of d, while in-out curves
 * scale it to half-durations from 0 to 2, and each returns b plus c times the curve. The bounce
 * curves all build on BounceOut, and BounceIn is its mirror.
 */
#include "motion/easing.h"

#include <cmath>

namespace velmora {

namespace {

// The curves' constants are single-precision values widened to double.
constexpr double F(float v) {
    return static_cast<double>(v);
}
// Each constant keeps only a float's precision, so it differs slightly from the double value of
// the same number.
const double kHalfPi = F(1.5707964f);
const double kPi = F(3.1415927f);
const double kTwoPi = F(6.2831855f);
const double kBack = F(1.70158f);
// The product is taken in float before widening, so it carries float rounding too.
const double kBackInOut = F(1.70158f * 1.525f);
// The elastic period is a fraction of the duration, and the in-out curve uses one and a half times
// it.
const double kElasticPeriod = F(0.3f);
const double kElasticPeriodInOut = F(0.3f * 1.5f);

// Four parabolic arcs on u = t/d, each 7.5625 times the squared distance from its centre plus an
// offset rising 0, 0.75, 0.9375, 0.984375, so each bounce peaks nearer the end. At u = 1 the last
// arc gives 7.5625*0.04545456^2 + 0.984375 ≈ 1, which is b + c.
double BounceOut(double t, double b, double c, double d) {
    double u = t / d;
    if (u < F(0.36363637f)) return c * (7.5625 * u * u) + b;
    if (u < F(0.72727275f)) {
        u -= F(0.54545456f);
        return c * (7.5625 * u * u + 0.75) + b;
    }
    if (u < F(0.90909094f)) {
        u -= F(0.8181818f);
        return c * (7.5625 * u * u + 0.9375) + b;
    }
    u -= F(0.95454544f);
    return c * (7.5625 * u * u + 0.984375) + b;
}

// BounceOut run backwards in time and flipped: at t = 0 BounceOut(d) is about c, giving b, and at
// t = d BounceOut(0) is 0, giving b + c.
double BounceIn(double t, double b, double c, double d) {
    return c - BounceOut(d - t, 0, c, d) + b;
}

}  // namespace

// The enum value is the name's index plus one, because EASE_LINEAR (0) has no entry, so the table
// must stay in EEase order. "easeout_quad" at index 1 gives 2, EASE_OUT_QUAD, and any other name,
// "linear" included, gives EASE_LINEAR.
int EaseByName(std::string_view name) {
    static const char* const kNames[] = {
        "easein_quad",     "easeout_quad",      "easeinout_quad", "easein_cubic",    "easeout_cubic",
        "easeinout_cubic", "easein_quart",      "easeout_quart",  "easeinout_quart", "easein_quint",
        "easeout_quint",   "easeinout_quint",   "easein_expo",    "easeout_expo",    "easeinout_expo",
        "easein_circ",     "easeout_circ",      "easeinout_circ", "easein_sine",     "easeout_sine",
        "easeinout_sine",  "easein_back",       "easeout_back",   "easeinout_back",  "easein_elastic",
        "easeout_elastic", "easeinout_elastic", "easein_bounce",  "easeout_bounce",  "easeinout_bounce"};
    for (int i = 0; i < EASE_COUNT - 1; ++i)
        if (name == kNames[i]) return i + 1;
    return EASE_LINEAR;
}

double Ease(int ease, double t, double b, double c, double d) {
    if (d <= 0) return b + c;  // no time to pass: the end value
    switch (ease) {
        case EASE_IN_QUAD:
            t /= d;
            return c * t * t + b;
        case EASE_OUT_QUAD:
            t /= d;
            return -c * t * (t - 2) + b;
        // Example: at t = 0.75d, t becomes 1.5, then 0.5 after t -= 1, and the second arc gives b
        // + c*0.875.
        case EASE_INOUT_QUAD:
            t /= d / 2;
            if (t < 1) return c / 2 * t * t + b;
            t -= 1;
            return -c / 2 * (t * (t - 2) - 1) + b;
        case EASE_IN_CUBIC:
            t /= d;
            return c * t * t * t + b;
        case EASE_OUT_CUBIC:
            // Shifting t into [-1, 0] makes the curve end at t = 0, where the cube vanishes and
            // the result is b + c.
            t = t / d - 1;
            return c * (t * t * t + 1) + b;
        case EASE_INOUT_CUBIC:
            t /= d / 2;
            if (t < 1) return c / 2 * t * t * t + b;
            t -= 2;
            return c / 2 * (t * t * t + 2) + b;
        case EASE_IN_QUART:
            t /= d;
            return c * t * t * t * t + b;
        case EASE_OUT_QUART:
            t = t / d - 1;
            return -c * (t * t * t * t - 1) + b;
        case EASE_INOUT_QUART:
            t /= d / 2;
            if (t < 1) return c / 2 * t * t * t * t + b;
            t -= 2;
            return -c / 2 * (t * t * t * t - 2) + b;
        case EASE_IN_QUINT:
            t /= d;
            return c * t * t * t * t * t + b;
        case EASE_OUT_QUINT:
            t = t / d - 1;
            return c * (t * t * t * t * t + 1) + b;
        case EASE_INOUT_QUINT:
            t /= d / 2;
            if (t < 1) return c / 2 * t * t * t * t * t + b;
            t -= 2;
            return c / 2 * (t * t * t * t * t + 2) + b;
        case EASE_IN_EXPO:
            // Without the t == 0 case the curve would start at b + c/1024, because 2^-10 is not
            // zero.
            return t == 0 ? b : c * std::pow(2.0, 10 * (t / d - 1)) + b;
        case EASE_OUT_EXPO:
            // Without this case the curve would end at b + c*(1 - 1/1024).
            return t == d ? b + c : c * (1 - std::pow(2.0, -10 * t / d)) + b;
        case EASE_INOUT_EXPO:
            if (t == 0) return b;
            if (t == d) return b + c;
            t /= d / 2;
            if (t < 1) return c / 2 * std::pow(2.0, 10 * (t - 1)) + b;
            t -= 1;
            return c / 2 * (2 - std::pow(2.0, -10 * t)) + b;
        case EASE_IN_CIRC:
            t /= d;
            return -c * (std::sqrt(1 - t * t) - 1) + b;
        case EASE_OUT_CIRC:
            t = t / d - 1;
            return c * std::sqrt(1 - t * t) + b;
        case EASE_INOUT_CIRC:
            t /= d / 2;
            if (t < 1) return -c / 2 * (std::sqrt(1 - t * t) - 1) + b;
            t -= 2;
            return c / 2 * (std::sqrt(1 - t * t) + 1) + b;
        case EASE_IN_SINE:
            return -c * std::cos(t / d * kHalfPi) + c + b;
        case EASE_OUT_SINE:
            return c * std::sin(t / d * kHalfPi) + b;
        case EASE_INOUT_SINE:
            return -c / 2 * (std::cos(kPi * t / d) - 1) + b;
        case EASE_IN_BACK:
            t /= d;
            // The back curves dip past b first: at half time this gives about b - 0.088c.
            return c * t * t * ((kBack + 1) * t - kBack) + b;
        case EASE_OUT_BACK:
            t = t / d - 1;
            return c * (t * t * ((kBack + 1) * t + kBack) + 1) + b;
        case EASE_INOUT_BACK:
            t /= d / 2;
            if (t < 1) return c / 2 * (t * t * ((kBackInOut + 1) * t - kBackInOut)) + b;
            t -= 2;
            return c / 2 * (t * t * ((kBackInOut + 1) * t + kBackInOut) + 2) + b;
        case EASE_IN_ELASTIC: {
            if (t == 0) return b;
            t /= d;
            if (t == 1) return b + c;
            // The shift s is a quarter period, so at t = 0 (after t -= 1) the sine is -1 and the
            // value is b + c. The equality checks above still return the exact ends.
            const double p = d * kElasticPeriod, s = p / 4;
            t -= 1;
            return -(c * std::pow(2.0, 10 * t) * std::sin((t * d - s) * kTwoPi / p)) + b;
        }
        case EASE_OUT_ELASTIC: {
            if (t == 0) return b;
            t /= d;
            if (t == 1) return b + c;
            const double p = d * kElasticPeriod, s = p / 4;
            // At t = 0 the sine is -1, which gives -c + c + b = b.
            return c * std::pow(2.0, -10 * t) * std::sin((t * d - s) * kTwoPi / p) + c + b;
        }
        case EASE_INOUT_ELASTIC: {
            if (t == 0) return b;
            t /= d / 2;
            if (t == 2) return b + c;
            const double p = d * kElasticPeriodInOut, s = p / 4;
            t -= 1;
            // A negative t is the first half, which grows toward the middle, and the rest settles
            // onto the end value.
            if (t < 0) return -0.5 * (c * std::pow(2.0, 10 * t) * std::sin((t * d - s) * kTwoPi / p)) + b;
            return c * std::pow(2.0, -10 * t) * std::sin((t * d - s) * kTwoPi / p) * 0.5 + c + b;
        }
        case EASE_IN_BOUNCE:
            return BounceIn(t, b, c, d);
        case EASE_OUT_BOUNCE:
            return BounceOut(t, b, c, d);
        case EASE_INOUT_BOUNCE:
            // Each half runs a bounce at double speed and half height, and the second half starts
            // from c/2.
            if (t < d / 2) return BounceIn(t * 2, 0, c, d) * 0.5 + b;
            return BounceOut(t * 2 - d, 0, c, d) * 0.5 + c * 0.5 + b;
        default:
            // Linear is used for EASE_LINEAR and for any number outside the enum.
            return c * t / d + b;
    }
}

}  // namespace velmora
