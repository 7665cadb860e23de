// Golden pictures: a drawn screen or a shot written by -shots is compared
// with a PNG picture pixel for pixel (blue, green and red bytes). With
// VELMORA_UPDATE_GOLDEN set the picture is written as the golden instead:
// look at it before committing it. A failed comparison writes the picture
// and a difference picture into the build tree and names them in the failure.
#pragma once

#include <cstdint>
#include <string>

#include "graphics/surface.h"

namespace velmora::test {

struct SGoldenOptions {
    // Largest difference allowed in any blue, green or red byte.
    int tolerance = 0;
    // False for pictures from another renderer than the one that made the
    // golden: VELMORA_UPDATE_GOLDEN must not replace it with them.
    bool updatable = true;
};

// What a comparison found: pixels beyond the tolerance, and the largest byte
// difference with the first pixel that has it.
struct SGoldenDifference {
    int pixels = 0;
    int largest = 0;
    int x = 0, y = 0;
};

// Compares a picture with the golden PNG at goldenPath, adding a test
// failure when they differ.
SGoldenDifference CompareWithGolden(ISurface& picture, const std::string& goldenPath,
                                    const SGoldenOptions& options = {});
// The same for a PNG file, such as a shot; updating copies the file as it is.
SGoldenDifference CompareShotWithGolden(const std::string& shotPath, const std::string& goldenPath);

// Loads a PNG file. True on failure, as the engine's loaders.
bool LoadPicture(const std::string& path, CSurface& surface);
// The colour (0xRRGGBB) at a point of a shot written by -shots into dir;
// 0xDEADBEEF when the shot cannot be read.
uint32_t ShotPixel(const std::string& dir, int frame, int x, int y);

}  // namespace velmora::test
