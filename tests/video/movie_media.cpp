/*
 * Builds the inputs and checks for the movie tests: PNG frames of known colours written through
 * the engine's own PNG writer, runs of ffmpeg and velmora-mja that hand back an empty string or
 * their complaint, and per-pixel colour measures. WriteFrames and WriteMaskFrames both save
 * through SaveFrame as dir/frame-0000.png onward, so the ffmpeg "%04d" patterns and velmora-mja
 * read them in name order. PixelAt and Distance share one layout: PixelAt packs a surface's BGRA
 * bytes as 0xAARRGGBB, and Distance splits that back into red, green and blue.
 */
#include "movie_media.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "graphics/png.h"
#include "graphics/surface.h"
#include "support/test_support.h"

namespace velmora::test {

SRgb Palette(int i) {
    static const SRgb colours[] = {{220, 40, 40},  {40, 200, 60},  {40, 60, 220},   {230, 220, 50},
                                   {200, 50, 200}, {50, 210, 210}, {240, 240, 240}, {120, 80, 30}};
    // Folding twice keeps negative indices in range: -1 gives ((-1 % 8) + 8) % 8 = 7.
    return colours[((i % 8) + 8) % 8];
}

const std::string& FfmpegPath() {
    // Looked up once and kept in the static for the life of the process.
    static const std::string path = access("/usr/bin/ffmpeg", X_OK) == 0 ? "/usr/bin/ffmpeg" : "";
    return path;
}

int ColourIndex(int frame, int count, int phases) {
    // Integer division splits the frames into equal runs: with 30 frames and 3 phases, frame 15
    // gives 15 * 3 / 30 = 1, so frames 0-9 show colour 0, 10-19 colour 1, 20-29 colour 2.
    return phases > 0 ? frame * phases / count : frame;
}

namespace {

void SaveFrame(CSurface& picture, const std::string& dir, int i) {
    char name[32];
    // Four zero-padded digits keep name order equal to frame order up to frame 9999.
    std::snprintf(name, sizeof name, "/frame-%04d.png", i);
    std::filesystem::create_directories(dir);
    // A fatal assertion here returns from SaveFrame alone and marks the test failed.
    ASSERT_FALSE(CPng().SaveWithText(picture, dir + name, 1, {}));
}

}  // namespace

void WriteFrames(const std::string& dir, int count, int width, int height, int phases) {
    for (int i = 0; i < count; ++i) {
        CSurface picture;
        ASSERT_FALSE(picture.Create(width, height, ISurface::PIXEL_BITS_24, 0));
        const int c = ColourIndex(i, count, phases);
        for (int y = 0; y < height; ++y) {
            // Rows below height / 2 are the top half: for height 8, rows 0-3 show Top and rows 4-7
            // Bottom.
            const SRgb rgb = y < height / 2 ? Top(c) : Bottom(c);
            uint8_t* row = picture.Line(y);
            for (int x = 0; x < width; ++x) {
                // Each pixel takes four bytes in blue, green, red, alpha order, with alpha opaque.
                row[x * 4] = uint8_t(rgb.b);
                row[x * 4 + 1] = uint8_t(rgb.g);
                row[x * 4 + 2] = uint8_t(rgb.r);
                row[x * 4 + 3] = 255;
            }
        }
        SaveFrame(picture, dir, i);
    }
}

void WriteMaskFrames(const std::string& dir, const std::vector<int>& greys, int width, int height) {
    for (size_t i = 0; i < greys.size(); ++i) {
        CSurface picture;
        ASSERT_FALSE(picture.Create(width, height, ISurface::PIXEL_BITS_24, 0));
        // The grey goes into all three channels over opaque alpha: 128 gives 0xFF808080.
        picture.Fill(0xFF000000u | uint32_t(greys[i]) * 0x010101u);
        SaveFrame(picture, dir, int(i));
    }
}

std::string Ffmpeg(const std::vector<std::string>& args) {
    // These flags keep ffmpeg's output to errors, and -y overwrites files already there.
    std::vector<std::string> all = {"-hide_banner", "-loglevel", "error", "-y"};
    all.insert(all.end(), args.begin(), args.end());
    const SProcessResult r = RunProcess(FfmpegPath(), all);
    return r.exitCode == 0 ? std::string() : "ffmpeg: " + r.err;
}

std::string MakeMja(const std::vector<std::string>& args) {
    const SProcessResult r = RunProcess(BuiltProgram("velmora-mja"), args);
    return r.exitCode == 0 ? std::string() : "velmora-mja: " + r.err;
}

int Distance(uint32_t pixel, SRgb colour) {
    // Alpha in the top byte is ignored: 0xFF102030 against {16, 40, 40} gives max(0, 8, 16) = 16.
    const int r = int((pixel >> 16) & 255), g = int((pixel >> 8) & 255), b = int(pixel & 255);
    return std::max({std::abs(r - colour.r), std::abs(g - colour.g), std::abs(b - colour.b)});
}

uint32_t PixelAt(ISurface& surface, int x, int y) {
    // The surface is locked only while its row is read.
    surface.Lock();
    const uint8_t* p = surface.Line(y) + x * 4;
    // Bytes in B, G, R, A order become 0xAARRGGBB, the form Distance expects.
    const uint32_t value = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    surface.Unlock();
    return value;
}

}  // namespace velmora::test
