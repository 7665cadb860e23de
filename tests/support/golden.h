// Compares a drawn screen with a golden PNG picture, pixel for pixel (blue,
// green and red bytes). With VELMORA_UPDATE_GOLDEN set the picture is written
// instead: check it by hand before committing it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "files/file.h"
#include "graphics/png.h"
#include "graphics/surface.h"

namespace velmora::test {

template <typename TScreen>
void CompareWithGolden(TScreen& screen, const std::string& path, const std::string& name, int width, int height) {
    CPng png;
    if (std::getenv("VELMORA_UPDATE_GOLDEN")) {
        ASSERT_FALSE(png.Save(screen, path, 9));
        return;
    }
    CFile file;
    ASSERT_FALSE(file.Open(path)) << path;
    CSurface golden;
    ASSERT_FALSE(png.Load(golden, file));
    ASSERT_EQ(golden.Width(), width);
    ASSERT_EQ(golden.Height(), height);
    int differences = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if ((uint32_t(golden.GetPixel(x, y)) & 0xFFFFFF) != (uint32_t(screen.GetPixel(x, y)) & 0xFFFFFF) &&
                differences++ < 5)
                ADD_FAILURE() << name << " differs at " << x << "," << y;
    EXPECT_EQ(differences, 0);
}

}  // namespace velmora::test
