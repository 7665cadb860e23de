/*
 * Scales a picture to the largest size that fits the area with its aspect kept and centres it; a
 * non-positive size on either side returns the whole area.
 */
#include <algorithm>

#include "platform/platform.h"

namespace velmora {

SPresentRect FitPicture(int width, int height, int areaWidth, int areaHeight) {
    if (width <= 0 || height <= 0 || areaWidth <= 0 || areaHeight <= 0) return {0, 0, areaWidth, areaHeight};
    // Compare areaWidth / width with areaHeight / height without rounding.
    const long long byWidth = static_cast<long long>(areaWidth) * height;
    const long long byHeight = static_cast<long long>(areaHeight) * width;
    SPresentRect place;
    // Example: 640x480 in 1920x1080 gives 921600 > 691200, so height 1080, width 691200 / 480 =
    // 1440, left 240.
    if (byWidth <= byHeight) {
        place.width = areaWidth;
        // Never below 1 pixel, even for a very thin area.
        place.height = static_cast<int>(std::max(1LL, byWidth / width));
    } else {
        place.height = areaHeight;
        place.width = static_cast<int>(std::max(1LL, byHeight / height));
    }
    place.left = (areaWidth - place.width) / 2;
    place.top = (areaHeight - place.height) / 2;
    return place;
}

}  // namespace velmora
