/*
 * Converts one planar picture to packed BGRA through a libswscale context that
 * sws_getCachedContext reuses while format and size stay the same and that the destructor frees;
 * Convert reports failure as true.
 */
#include "video/yuv_converter.h"

#include "video/ffmpeg_library.h"

namespace velmora {

CYuvConverter::~CYuvConverter() {
    if (m_context) Ffmpeg().sws_freeContext(m_context);
}

bool CYuvConverter::Convert(int srcFormat, int width, int height, const uint8_t* const planes[],
                            const int strides[], uint8_t* out, int pitch) {
    std::string why;
    if (LoadFfmpeg(FFMPEG_SCALER, why)) return true;
    // Same size both ways: a conversion only, so the scaling method is moot.
    m_context =
        Ffmpeg().sws_getCachedContext(m_context, width, height, AVPixelFormat(srcFormat), width, height,
                                      AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_context) return true;
    uint8_t* dst[4] = {out, nullptr, nullptr, nullptr};
    const int dstStrides[4] = {pitch, 0, 0, 0};
    // sws_scale returns the rows written; any count other than height counts as failure.
    return Ffmpeg().sws_scale(m_context, planes, strides, 0, height, dst, dstStrides) != height;
}

}  // namespace velmora
