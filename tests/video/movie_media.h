// Movies made at test time from frames of known colours: PNG frames written
// by our own PNG writer, encoded by ffmpeg (H.264, AAC, Theora) or by
// velmora-mja. Frame i of a movie shows Top(i) in its upper half and Bottom(i)
// in its lower half, so a picture upside down shows too.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {
class ISurface;
}

namespace velmora::test {

struct SRgb {
    int r, g, b;
};

// Eight colours far apart from each other.
SRgb Palette(int i);
inline SRgb Top(int i) {
    return Palette(i);
}
inline SRgb Bottom(int i) {
    return Palette(i + 4);
}

// Path of Debian's ffmpeg, empty when it is not installed.
const std::string& FfmpegPath();

#define VELMORA_REQUIRE_FFMPEG()               \
    if (::velmora::test::FfmpegPath().empty()) \
    GTEST_SKIP() << "ffmpeg is not installed (scripts/setup installs it)"

// Writes count frames dir/frame-0000.png ... of width x height: frame i
// shows colourOf(i) for the top half, colourOf(i + 4) below, or with grey set
// the grey value greyOf(i) everywhere (a mask frame).
void WriteFrames(const std::string& dir, int count, int width, int height, int phases = 0);
void WriteMaskFrames(const std::string& dir, const std::vector<int>& greys, int width, int height);
// The colour index frame i of count frames shows: with phases > 0, the
// movie shows phases colours one after another; else each frame its own.
int ColourIndex(int frame, int count, int phases);

// Runs ffmpeg quietly with these arguments; "" or its complaint.
std::string Ffmpeg(const std::vector<std::string>& args);
// velmora-mja with these arguments; "" or its complaint.
std::string MakeMja(const std::vector<std::string>& args);

// How far a pixel (a surface's BGRA bytes) is from a colour: the largest
// channel difference.
int Distance(uint32_t pixel, SRgb colour);
// The pixel at (x, y) of a surface as 0xAARRGGBB.
uint32_t PixelAt(ISurface& surface, int x, int y);

}  // namespace velmora::test
