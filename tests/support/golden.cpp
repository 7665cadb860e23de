/*
 * These helpers compare a rendered surface, or a screenshot PNG, with a golden PNG. Each pixel's
 * difference is the largest of its three colour byte differences, measured against a tolerance.
 * With VELMORA_UPDATE_GOLDEN set and the options allowing it, the picture is written as the new
 * golden instead. On a mismatch, the actual picture and a difference picture go to
 * golden-failures/<suite>.<test>/ in the build tree, and their paths are added to the failure
 * message. TWriter hides whether the picture is saved from a surface or copied from the shot file.
 */
#include "support/golden.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <sstream>

#include "files/file.h"
#include "graphics/png.h"
#include "support/game_run.h"

namespace velmora::test {

namespace fs = std::filesystem;

namespace {

// Writes a picture as it is to a path; true on failure.
using TWriter = std::function<bool(const std::string&)>;

// Where a failed comparison leaves its pictures: a folder of the test's own
// in the build tree, so that neither the source tree nor another test's
// failure is touched.
std::string FailurePath(const std::string& stem, const char* kind) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string folder = std::string(test->test_suite_name()) + "." + test->name();
    // Slashes are replaced so the folder name stays a single path component. For example, suite
    // "Draw" and test "Text/1" give Draw.Text.1.
    std::replace(folder.begin(), folder.end(), '/', '.');
    return std::string(VELMORA_BINARY_DIR) + "/golden-failures/" + folder + "/" + stem + "." + kind + ".png";
}

// Writes a picture for the failure message and says where it went.
std::string Keep(const TWriter& write, const std::string& path, const char* what) {
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    // The note says "could not be written" if the folder could not be made or the writer returned
    // true.
    return std::string("\n  ") + what + (ec || write(path) ? ": could not be written to " : ": ") + path;
}

std::string Hex(uint32_t rgb) {
    std::ostringstream out;
    // For example, 0xFF8000 prints as "#ff8000".
    out << '#' << std::hex << std::setw(6) << std::setfill('0') << rgb;
    return out.str();
}

uint32_t Rgb(ISurface& surface, int x, int y) {
    // The top byte is dropped, so only the colour takes part.
    return uint32_t(surface.GetPixel(x, y)) & 0xFFFFFF;
}

int ByteDifference(uint32_t a, uint32_t b) {
    int largest = 0;
    for (int shift = 0; shift < 24; shift += 8)
        largest = std::max(largest, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return largest;
}

SGoldenDifference Compare(ISurface& picture, const TWriter& write, const std::string& goldenPath,
                          const std::string& stem, const SGoldenOptions& options) {
    if (options.updatable && std::getenv("VELMORA_UPDATE_GOLDEN")) {
        EXPECT_FALSE(write(goldenPath)) << "could not write the golden picture " << goldenPath;
        // Updating writes the golden and reports no difference.
        return {};
    }
    // A picture left by an earlier failure would suggest this run failed too.
    const std::string actualPath = FailurePath(stem, "actual"), diffPath = FailurePath(stem, "diff");
    std::error_code ignored;
    // The old files are removed before comparing, so stale pictures from an earlier run are gone
    // whatever this run finds.
    fs::remove(actualPath, ignored);
    fs::remove(diffPath, ignored);

    CSurface golden;
    // LoadPicture returns true on failure.
    if (LoadPicture(goldenPath, golden)) {
        ADD_FAILURE() << "cannot read the golden picture " << goldenPath
                      << Keep(write, actualPath, "picture");
        return {};
    }
    const int width = golden.Width(), height = golden.Height();
    if (picture.Width() != width || picture.Height() != height) {
        ADD_FAILURE() << "the picture is " << picture.Width() << "x" << picture.Height() << ", the golden "
                      << goldenPath << " " << width << "x" << height << Keep(write, actualPath, "picture");
        return {};
    }
    // The difference picture: the golden dimmed to grey, red where a byte is
    // off by more than the tolerance.
    CSurface diff;
    diff.Create(width, height, ISurface::PIXEL_BITS_24, 0);
    SGoldenDifference found;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t expected = Rgb(golden, x, y);
            const int d = ByteDifference(expected, Rgb(picture, x, y));
            // The difference must be strictly greater, so found keeps the first pixel, in row
            // order, with the largest difference.
            if (d > found.largest) found = {found.pixels, d, x, y};
            uint32_t shown = 0xFF0000;
            if (d > options.tolerance)
                ++found.pixels;
            else
                shown = ((expected & 0xFF) + ((expected >> 8) & 0xFF) + (expected >> 16)) / 12 * 0x010101u;
            std::memcpy(diff.Line(y) + x * 4, &shown, 4);
        }
    // found.pixels counts only pixels beyond the tolerance; a larger largest alone does not fail.
    if (found.pixels == 0) return found;
    ADD_FAILURE() << found.pixels << " pixels differ from " << goldenPath << " by more than "
                  << options.tolerance << "; the largest difference, " << found.largest << ", first at "
                  << found.x << "," << found.y << ": golden " << Hex(Rgb(golden, found.x, found.y))
                  << ", picture " << Hex(Rgb(picture, found.x, found.y)) << Keep(write, actualPath, "picture")
                  << Keep([&](const std::string& path) { return CPng().Save(diff, path, 9); }, diffPath,
                          "differences in red");
    return found;
}

}  // namespace

SGoldenDifference CompareWithGolden(ISurface& picture, const std::string& goldenPath,
                                    const SGoldenOptions& options) {
    return Compare(
        picture, [&](const std::string& path) { return CPng().Save(picture, path, 9); }, goldenPath,
        fs::path(goldenPath).stem().string(), options);
}

SGoldenDifference CompareShotWithGolden(const std::string& shotPath, const std::string& goldenPath) {
    CSurface shot;
    if (LoadPicture(shotPath, shot)) {
        ADD_FAILURE() << "cannot read the shot " << shotPath;
        return {};
    }
    const auto copy = [&](const std::string& path) {
        std::error_code ec;
        fs::copy_file(shotPath, path, fs::copy_options::overwrite_existing, ec);
        // Returns true on failure, as TWriter requires.
        return bool(ec);
    };
    // One golden may be compared with several shots of a run.
    return Compare(shot, copy, goldenPath,
                   fs::path(goldenPath).stem().string() + "." + fs::path(shotPath).stem().string(), {});
}

bool LoadPicture(const std::string& path, CSurface& surface) {
    CFile file;
    // Returns true if either the open or the PNG load fails; the load is not tried when the open
    // fails.
    return file.Open(path) || CPng().Load(surface, file);
}

uint32_t ShotPixel(const std::string& dir, int frame, int x, int y) {
    CSurface shot;
    // The error value has its top byte set, so it can never equal a colour from Rgb, which is at
    // most 0xFFFFFF.
    if (LoadPicture(ShotPath(dir, frame), shot)) return 0xDEADBEEF;
    return Rgb(shot, x, y);
}

}  // namespace velmora::test
