/*
 * Sets the largest frame a movie may have and copies a decoded frame's rows into a surface between
 * Lock and Unlock.
 */
#include "video/frame_copy.h"

#include <cstring>

#include "graphics/surface.h"

namespace velmora {

std::string MovieFrameSizeProblem(int width, int height) {
    // Both sides must be at least 1 and within the 7680 x 4320 limit; an empty string means the
    // size is accepted.
    if (width >= 1 && height >= 1 && width <= kMaxMovieWidth && height <= kMaxMovieHeight)
        return std::string();
    return "frame size " + std::to_string(width) + " x " + std::to_string(height) + " (at most " +
           std::to_string(kMaxMovieWidth) + " x " + std::to_string(kMaxMovieHeight) + ")";
}

void CopyFrameToSurface(ISurface& surface, const uint8_t* pixels, int pitch) {
    surface.Lock();
    const size_t row = size_t(surface.Width()) * 4;
    for (int y = 0; y < surface.Height(); ++y)
        if (uint8_t* line = surface.Line(y)) std::memcpy(line, pixels + size_t(y) * pitch, row);
    surface.OnPixelsWritten();
    surface.Unlock();
}

}  // namespace velmora
