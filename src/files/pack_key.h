// The key that scrambles the index block of pack archives of versions 3, 5, 7
// and 9. The engine and velmora-pack must agree on it, so it lives only here.
#pragma once

#include <array>
#include <cstdint>

namespace velmora {

inline constexpr std::array<uint8_t, 20> kPackIndexKey = {
    0x4A, 0xB3, 0xB6, 0xFD, 0x65, 0xEC, 0xCB, 0xEE, 0x5A, 0x48,
    0xB1, 0x03, 0x2E, 0x17, 0xE6, 0x2F, 0x94, 0x97, 0x43, 0xED,
};

}  // namespace velmora
