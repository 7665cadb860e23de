// The pixel operations of lyedit, applied to a private copy of a layer's
// image so that other layers showing the same cached image keep it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace velmora {

class ISurface;
class IGraphicsRenderer;

enum class EPixelEditResult {
    OK,
    NO_SURFACE,             // the layer shows no image
    NOT_LOCKABLE,           // its pixels cannot be addressed (a render target)
    SOURCE_UNUSABLE,        // the blend source's pixels cannot be addressed
    FRAME_WITHOUT_SURFACE,  // an animation has a frame without an image
    FRAME_NOT_LOCKABLE,     // an animation has a frame whose pixels cannot be addressed
};

struct SPixelEdit {
    std::string mode;                  // negative, gray, sepia, add, multiply, blend; others change nothing
    uint32_t color = 0;                // ARGB, for add and multiply
    std::shared_ptr<ISurface> source;  // for blend
    int left = 0, top = 0;             // where blend puts the source's top-left corner
};

// A new surface of the same size and format with the rows copied; null
// (result set) when the image cannot be read or the copy cannot be made.
std::shared_ptr<ISurface> CopySurface(IGraphicsRenderer& factory, ISurface& image, EPixelEditResult& result);

// Applies the operation to a surface of 4-byte pixels (B, G, R, A); 8-bit
// surfaces are left as they are.
EPixelEditResult EditSurfacePixels(ISurface& surface, const SPixelEdit& edit);

}  // namespace velmora
