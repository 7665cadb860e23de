// Planar YCbCr pictures to the engine's four-byte pixels (blue, green, red,
// alpha in memory) with libswscale.
#pragma once

#include <cstdint>

struct SwsContext;

namespace velmora {

class CYuvConverter {
public:
    CYuvConverter() = default;
    ~CYuvConverter();
    CYuvConverter(const CYuvConverter&) = delete;
    CYuvConverter& operator=(const CYuvConverter&) = delete;

    // Converts a width x height picture of the FFmpeg pixel format srcFormat
    // (planes and strides; strides may be negative) into out, pitch bytes a
    // row; alpha is 255. True when the format cannot be converted.
    bool Convert(int srcFormat, int width, int height, const uint8_t* const planes[], const int strides[],
                 uint8_t* out, int pitch);

private:
    SwsContext* m_context = nullptr;
};

}  // namespace velmora
