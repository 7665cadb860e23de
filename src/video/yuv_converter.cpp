#include "video/yuv_converter.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace velmora {

CYuvConverter::~CYuvConverter() {
    sws_freeContext(m_context);
}

bool CYuvConverter::Convert(int srcFormat, int width, int height, const uint8_t* const planes[],
                            const int strides[], uint8_t* out, int pitch) {
    // Same size both ways: a conversion only, so the scaling method is moot.
    m_context = sws_getCachedContext(m_context, width, height, AVPixelFormat(srcFormat), width, height,
                                     AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_context) return true;
    uint8_t* dst[4] = {out, nullptr, nullptr, nullptr};
    const int dstStrides[4] = {pitch, 0, 0, 0};
    return sws_scale(m_context, planes, strides, 0, height, dst, dstStrides) != height;
}

}  // namespace velmora
