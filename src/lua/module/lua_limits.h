// The limits of one call from the engine into Lua.
#pragma once

namespace velmora {

// What one call from the engine may spend, nested calls included; each is
// far more than any frame or loading step needs. Zero or less: the default.
struct SLuaLimits {
    // Lua instructions: a few seconds of work.
    long long instructions = 200000000;
    // Steps of the pattern functions (see bounded_patterns.h): about a second.
    long long patternSteps = 200000000;
    // Wall-clock time, also spent in C functions between instructions.
    int milliseconds = 10000;
};

}  // namespace velmora
