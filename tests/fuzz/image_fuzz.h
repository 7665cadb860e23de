// What the image-loader fuzz targets share: the input through a loader, and
// every row of a decoded picture read, so that a wrong size shows up under
// the sanitizers.
#pragma once

#include "files/file.h"
#include "graphics/image_loader.h"
#include "graphics/surface.h"
#include "scratch_file.h"

namespace velmora::fuzz {

inline void LoadImage(IImageLoader& loader, const uint8_t* data, size_t size) {
    CScratchFile scratch(data, size);
    if (scratch.Path().empty()) return;
    CFile file;
    if (file.Open(scratch.Path())) return;
    CSurface surface;
    if (loader.Load(surface, file)) return;
    unsigned sum = 0;
    for (int y = 0; y < surface.Height(); ++y)
        for (int x = 0; x < surface.Width() * surface.BytesPerPixel(); ++x) sum += surface.Line(y)[x];
    static volatile unsigned sink;
    sink = sink + sum;
}

}  // namespace velmora::fuzz
