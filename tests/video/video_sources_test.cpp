// The movie sources against movies made at test time: the frame-sequence
// and Theora layer sources, and the FFmpeg decoder behind whole-window
// movies. Pictures must show the source colours at known times (within the
// codecs' tolerance), the right way up, with the masks' alpha; damaged,
// foreign and oversized files are refused with a reason.
#include <gtest/gtest.h>

#include <ogg/ogg.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>

#include "files/file.h"
#include "files/file_system.h"
#include "files/velmora_pack_file.h"
#include "graphics/surface.h"
#include "movie_media.h"
#include "support/test_support.h"
#include "video/mja.h"
#include "video/movie_decoder.h"
#include "video/theora.h"

namespace velmora {
namespace {

using test::Bottom;
using test::Distance;
using test::PixelAt;
using test::Top;

// JPEG and the 4:2:0 codecs keep flat colours within a few levels.
constexpr int kTolerance = 24;

// A failed open gives a null pointer instead of the file; CFile::OpenNative is read as returning
// true on failure, the convention every Open call in these tests follows, where false means
// success.
std::shared_ptr<CFile> OpenNative(const std::string& path) {
    auto file = std::make_shared<CFile>();
    return file->OpenNative(path) ? nullptr : file;
}

// The movies every test here plays, made once.
class Movies : public ::testing::Test {
protected:
    // Each step below runs only while problem is still empty, so the first tool error is kept and
    // every test then fails on it in SetUp; with no ffmpeg path, nothing is made and dir stays
    // null.
    static void SetUpTestSuite() {
        if (test::FfmpegPath().empty()) return;
        dir = new test::CTempDir();
        const test::CTempDir& d = *dir;
        // Ten frames, each its own colour, 32 x 24, with masks 0, 28, ... 252.
        test::WriteFrames(d / "ten", 10, 32, 24);
        std::vector<int> greys;
        // Ten mask greys, 0 for frame 0 up to 9 × 28 = 252 for frame 9, which the alpha checks
        // later expect as frame × 28.
        for (int i = 0; i < 10; ++i) greys.push_back(i * 28);
        test::WriteMaskFrames(d / "tenmask", greys, 32, 24);
        // -r 10 sets 10 frames a second, so frame k of ten.mja starts k × 100 ms into the movie.
        problem = test::MakeMja({"create", "-r", "10", "-o", d / "ten.mja", d / "ten"});
        if (problem.empty())
            problem = test::MakeMja(
                {"create", "-r", "10", "--alpha", d / "tenmask", "-o", d / "tenalpha.mja", d / "ten"});
        // The same ten frames as Theora at 10 frames a second, and a mask movie.
        test::WriteFrames(d / "ten64", 10, 64, 48);
        // The masks are drawn again at 64 x 48 because the Theora source refuses a mask movie of
        // another size, as the mask case in the damaged-Theora test shows; ten_m.ogv is taken as
        // the mask of ten.ogv by its name.
        test::WriteMaskFrames(d / "tenmask64", greys, 64, 48);
        if (problem.empty())
            problem = test::Ffmpeg({"-framerate", "10", "-i", d / "ten64/frame-%04d.png", "-c:v", "libtheora",
                                    "-q:v", "10", "-pix_fmt", "yuv420p", d / "ten.ogv"});
        if (problem.empty())
            problem = test::Ffmpeg({"-framerate", "10", "-i", d / "tenmask64/frame-%04d.png", "-c:v",
                                    "libtheora", "-q:v", "10", "-pix_fmt", "yuv420p", d / "ten_m.ogv"});
        // One second at 30 frames a second in three colours, with a 440 Hz tone.
        test::WriteFrames(d / "three", 30, 160, 96, 3);
        // The pictures and a one-second 440 Hz sine from lavfi go into one MP4 with H.264 and AAC,
        // giving the decoder test both a video and an audio stream.
        if (problem.empty())
            problem =
                test::Ffmpeg({"-framerate", "30", "-i", d / "three/frame-%04d.png", "-f", "lavfi", "-i",
                              "sine=frequency=440:sample_rate=44100:duration=1", "-c:v", "libx264", "-preset",
                              "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", d / "three.mp4"});
    }
    // Deletes the shared directory once after the suite's last test and nulls the pointer so it
    // cannot be deleted twice.
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    // The problem check comes after the ffmpeg requirement; a failed setup reports the first
    // tool's message as the failure of each test.
    void SetUp() override {
        VELMORA_REQUIRE_FFMPEG();
        ASSERT_EQ(problem, "");
    }
    // Valid only after SetUpTestSuite has made dir.
    static std::string Path(const std::string& name) { return *dir / name; }

    // Shared by every test in the suite, so tests that add files such as small.mja or wide.mja
    // write into the same directory.
    static test::CTempDir* dir;
    static std::string problem;
};

test::CTempDir* Movies::dir = nullptr;
std::string Movies::problem;

// ---- frame sequences

TEST_F(Movies, MjaShowsEachFrameAtItsTimeAndStopsOnTheLastAfterOneSecond) {
    // Runs the same timeline over the plain movie and the one with masks.
    for (const bool withMask : {false, true}) {
        SCOPED_TRACE(withMask ? "with masks" : "without masks");
        CMja mja;
        auto surface = std::make_shared<CSurface>();
        ASSERT_FALSE(mja.Open(surface, OpenNative(Path(withMask ? "tenalpha.mja" : "ten.mja")), false))
            << mja.Problem();
        ASSERT_EQ(surface->Width(), 32);
        // The masks add an alpha channel, so the surface is 32 bits a pixel with them and 24
        // without.
        ASSERT_EQ(surface->PixelBits(), withMask ? ISurface::PIXEL_BITS_32 : ISurface::PIXEL_BITS_24);
        // A 10-frame movie at 10 frames a second: frame k from k * 100 ms.
        const struct {
            uint32_t at;
            int frame;
            bool playing;
        } steps[] = {{5000, 0, true}, {5099, 0, true},  {5100, 1, true}, {5450, 4, true},
                     {5999, 9, true}, {6000, 9, false}, {9000, 9, false}};
        for (const auto& step : steps) {
            SCOPED_TRACE("at " + std::to_string(step.at));
            mja.Update(step.at);
            EXPECT_EQ(mja.ShownFrame(), step.frame);
            EXPECT_EQ(mja.IsPlaying(), step.playing);
            // Each frame has distinct top and bottom colours, so sampling near row 4 and row 20 of
            // 24 also catches a picture stored upside down.
            EXPECT_LE(Distance(PixelAt(*surface, 16, 4), Top(step.frame)), kTolerance);
            EXPECT_LE(Distance(PixelAt(*surface, 16, 20), Bottom(step.frame)), kTolerance);
            if (withMask) {
                // Alpha sits in the top byte of the pixel and must match the frame's grey, frame ×
                // 28, within 6.
                EXPECT_NEAR(int(PixelAt(*surface, 16, 12) >> 24), step.frame * 28, 6);
            }
        }
    }
}

TEST_F(Movies, LoopingMjaStartsOverWithoutEnding) {
    CMja mja;
    auto surface = std::make_shared<CSurface>();
    ASSERT_FALSE(mja.Open(surface, OpenNative(Path("ten.mja")), true));
    // Looping wraps time by the one-second length: 1000 ms shows frame 0 again and 2330 ms is 330
    // ms into the third pass, frame 3.
    for (const auto& [at, frame] : {std::pair{0u, 0}, {950u, 9}, {1000u, 0}, {2330u, 3}}) {
        mja.Update(at);
        EXPECT_EQ(mja.ShownFrame(), frame) << at;
        EXPECT_TRUE(mja.IsPlaying());
        EXPECT_LE(Distance(PixelAt(*surface, 1, 1), Top(frame)), kTolerance) << at;
    }
}

std::string ReadAll(const std::string& path) {
    return test::ReadFile(path);
}

// The cases treat the first 8 bytes as the header, with the frame rate in bytes 4 to 7, followed
// for each frame by a 4-byte image size and then the image, the first size at 8 and its image at
// 12.
TEST_F(Movies, DamagedMjaFilesAreRefusedWithTheReason) {
    const std::string good = ReadAll(Path("ten.mja"));
    uint32_t firstImage;
    std::memcpy(&firstImage, good.data() + 8, 4);
    // cutImage keeps the first size field and only 10 bytes of the image it announces.
    std::string rate0 = good, rate2000 = good, noImage = good, cutImage = good.substr(0, 8 + 4 + 10);
    rate0[4] = rate0[5] = rate0[6] = rate0[7] = 0;
    rate2000[4] = char(0xD0), rate2000[5] = char(0x07);
    // A zero size for frame 0's image.
    noImage[8] = noImage[9] = noImage[10] = noImage[11] = 0;
    std::string notJpeg = good;
    // Overwrites the first 16 bytes of frame 0's image, so its size stays valid but its content no
    // longer reads as JPEG.
    std::memset(notJpeg.data() + 12, 'x', 16);
    const struct {
        const char* name;
        std::string bytes;
        const char* why;
    } cases[] = {
        {"empty", "", "no MJA signature"},
        {"another signature", "MJB" + good.substr(3), "no MJA signature"},
        {"header cut short", good.substr(0, 6), "the header is cut short"},
        {"rate 0", rate0, "frame rate 0"},
        {"rate 2000", rate2000, "frame rate 2000"},
        {"no frames", good.substr(0, 8), "no frames"},
        {"frame size cut short", good.substr(0, 10), "frame 0: its record is cut short"},
        {"empty image", noImage, "frame 0: no image"},
        {"image past the end", cutImage, "frame 0: the image runs past the end of the file"},
        {"last record cut", good.substr(0, good.size() - 3),
         "frame 9: the image runs past the end of the file"},
        {"no JPEG", notJpeg, "frame 0 is no JPEG image"},
    };
    test::CTempDir scratch;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CMja mja;
        auto surface = std::make_shared<CSurface>();
        // Open returns true on failure; the reason is then read from Problem, and playback must
        // not have started.
        EXPECT_TRUE(mja.Open(surface, OpenNative(scratch.Write("m.mja", c.bytes)), false));
        EXPECT_NE(mja.Problem().find(c.why), std::string::npos) << mja.Problem();
        EXPECT_FALSE(mja.IsPlaying());
    }
}

TEST_F(Movies, AnMjaFrameOfAnotherSizeKeepsThePictureAndSaysWhy) {
    // velmora-mja refuses such a movie; a file made by other means may still hold one.
    test::WriteFrames(Path("small"), 1, 16, 16);
    ASSERT_EQ(test::MakeMja({"create", "-o", Path("small.mja"), Path("small")}), "");
    const std::string good = ReadAll(Path("ten.mja")), small = ReadAll(Path("small.mja"));
    uint32_t first;
    std::memcpy(&first, good.data() + 8, 4);
    // Joins ten.mja's header and first frame record to small.mja's records after its 8-byte
    // header, giving a movie at 10 frames a second whose frame 1 is 16 x 16.
    const std::string mixed = good.substr(0, 12 + first) + small.substr(8);
    test::CTempDir scratch;
    CMja mja;
    auto surface = std::make_shared<CSurface>();
    ASSERT_FALSE(mja.Open(surface, OpenNative(scratch.Write("m.mja", mixed)), false)) << mja.Problem();
    mja.Update(0);
    // 150 ms after the start falls in frame 1's slot; that frame is refused and frame 0's picture
    // stays on the surface.
    mja.Update(150);
    EXPECT_LE(Distance(PixelAt(*surface, 1, 1), Top(0)), kTolerance);
    EXPECT_NE(mja.Problem().find("frame 1 is 16 x 16, the movie 32 x 24"), std::string::npos)
        << mja.Problem();
    // An oversized first frame is refused before a surface is made for it.
    std::filesystem::create_directories(Path("wide"));
    ASSERT_EQ(
        test::Ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=8000x16", "-frames:v", "1", Path("wide/a.jpg")}),
        "");
    // The MJA tool refuses the 8000-pixel-wide frame itself, and its message names the size.
    EXPECT_NE(test::MakeMja({"create", "-o", Path("wide.mja"), Path("wide")}).find("frame size 8000 x 16"),
              std::string::npos);
}

// ---- Theora

TEST_F(Movies, TheoraShowsFramesAtTheirTimesWithTheMaskAsAlpha) {
    for (const bool loop : {false, true}) {
        SCOPED_TRACE(loop ? "looping" : "once");
        CTheora theora;
        theora.SetWaitForFrames(true);
        auto surface = std::make_shared<CSurface>();
        ASSERT_FALSE(theora.Open(surface, OpenNative(Path("ten.ogv")), loop)) << theora.Problem();
        // HasMask is true because ten_m.ogv lies next to ten.ogv.
        ASSERT_TRUE(theora.HasMask());
        ASSERT_EQ(surface->Width(), 64);
        ASSERT_EQ(surface->PixelBits(), ISurface::PIXEL_BITS_32);
        // The first Update at 100 starts the clock; 1100 is 1000 ms in, frame 10 when looping,
        // shown as frame 0 again, and 1350 gives frame 12, shown as frame 2.
        const struct {
            uint32_t at;
            int frame;  // counting on through loops
        } steps[] = {{100, 0}, {150, 0}, {200, 1}, {600, 5}, {1099, 9}, {1100, 10}, {1350, 12}};
        for (const auto& step : steps) {
            SCOPED_TRACE("at " + std::to_string(step.at));
            theora.Update(step.at);
            // Played once, times past frame 9 find the movie ended with its last frame kept.
            if (!loop && step.frame >= 10) {
                EXPECT_FALSE(theora.IsPlaying());
                EXPECT_EQ(theora.ShownFrame(), 9);
                continue;
            }
            EXPECT_TRUE(theora.IsPlaying());
            EXPECT_EQ(theora.ShownFrame(), step.frame);
            const int k = step.frame % 10;
            EXPECT_LE(Distance(PixelAt(*surface, 32, 6), Top(k)), kTolerance);
            EXPECT_LE(Distance(PixelAt(*surface, 32, 42), Bottom(k)), kTolerance);
            // The mask movie's grey becomes the alpha byte, checked within 8 here.
            EXPECT_NEAR(int(PixelAt(*surface, 32, 24) >> 24), k * 28, 8);
        }
    }
}

// An Ogg stream of one page holding a Theora identification header; the
// coded frame is the picture's size in macroblocks unless given.
std::string TheoraHeaderPage(uint32_t width, uint32_t height, uint32_t blocksWide = 0,
                             uint32_t blocksHigh = 0) {
    // Theora identification header: packet type 0x80, "theora", version 3.2.1, then big-endian
    // fields in the order below.
    std::vector<uint8_t> header = {0x80, 't', 'h', 'e', 'o', 'r', 'a', 3, 2, 1};
    // Appends v big-endian in the given number of bytes, dropping any higher bits.
    auto put = [&](uint32_t v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) header.push_back(uint8_t(v >> (8 * i)));
    };
    // Macroblocks are 16 pixels, rounded up: 20000 pixels give 1250 blocks.
    put(blocksWide ? blocksWide : (width + 15) / 16, 2);
    put(blocksHigh ? blocksHigh : (height + 15) / 16, 2);
    put(width, 3);
    put(height, 3);
    put(0, 1), put(0, 1);   // picture offset
    put(30, 4), put(1, 4);  // frame rate
    put(1, 3), put(1, 3);   // aspect
    put(0, 1), put(0, 3);   // colour space, bit rate
    put(0x0C00, 2);         // quality, keyframe shift, 4:2:0
    ogg_stream_state stream;
    // 7 is only the stream's serial number.
    ogg_stream_init(&stream, 7);
    ogg_packet packet{};
    packet.packet = header.data();
    packet.bytes = long(header.size());
    // Marks the packet as the beginning of the stream, as the first header packet must be.
    packet.b_o_s = 1;
    ogg_stream_packetin(&stream, &packet);
    ogg_page page;
    std::string out;
    // Flushing forces the lone packet out as a page instead of waiting for more data.
    while (ogg_stream_flush(&stream, &page)) {
        out.append(reinterpret_cast<char*>(page.header), size_t(page.header_len));
        out.append(reinterpret_cast<char*>(page.body), size_t(page.body_len));
    }
    // The page bytes are already copied into out, so the stream state can be freed.
    ogg_stream_clear(&stream);
    return out;
}

TEST_F(Movies, DamagedAndForeignTheoraFilesAreRefusedWithTheReason) {
    const std::string good = ReadAll(Path("ten.ogv"));
    test::CTempDir scratch;
    // A mask movie of another size.
    ASSERT_EQ(test::Ffmpeg({"-framerate", "10", "-i", Path("ten/frame-%04d.png"), "-c:v", "libtheora",
                            "-pix_fmt", "yuv420p", scratch / "other_m.ogv"}),
              "");
    scratch.Write("other.ogv", good);
    const struct {
        const char* name;
        std::string bytes;
        const char* file;
        const char* why;
    } cases[] = {
        {"empty", "", "a.ogv", "the file is empty"},
        {"garbage", std::string(5000, 'x'), "a.ogv", "no Theora stream"},
        {"no Ogg Theora: an .mja", ReadAll(Path("ten.mja")), "a.ogv", "no Theora stream"},
        {"headers cut short", good.substr(0, 200), "a.ogv", "its Theora headers are cut short"},
        {"absurd picture", TheoraHeaderPage(20000, 20000), "a.ogv", "frame size 20000 x 20000"},
        {"65535 macroblocks a side, no picture", TheoraHeaderPage(0, 0, 65535, 65535), "a.ogv",
         "coded frame size 1048560 x 1048560 (65535 x 65535 macroblocks; at most 7680 x "},
        {"mask of another size", "", "other.ogv", "other_m.ogv is 32 x 24, the movie 64 x 48"},
    };
    // In the 65535 case, 65535 macroblocks of 16 pixels make 1048560 pixels a side, which the
    // message must name along with the block count.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the a.ogv cases rewrite a file; the mask case reads other.ogv as it is.
        if (std::string(c.file) == "a.ogv") scratch.Write("a.ogv", c.bytes);
        CTheora theora;
        auto surface = std::make_shared<CSurface>();
        auto file = std::make_shared<CVelmoraPackFile>(std::make_shared<CFileSystem>());
        // Opening through the pack file succeeds even for the empty file; the refusal must come
        // from CTheora::Open, which returns true with a reason.
        ASSERT_FALSE(file->Open(scratch / c.file));
        EXPECT_TRUE(theora.Open(surface, file, false));
        EXPECT_NE(theora.Problem().find(c.why), std::string::npos) << theora.Problem();
    }
    // A movie cut inside its last page plays what it has, then ends.
    CTheora theora;
    theora.SetWaitForFrames(true);
    auto surface = std::make_shared<CSurface>();
    // Drops the last 100 bytes, which end inside the last Ogg page.
    ASSERT_FALSE(
        theora.Open(surface, OpenNative(scratch.Write("cut.ogv", good.substr(0, good.size() - 100))), false))
        << theora.Problem();
    // Advances 50 ms at a time for up to 3 s, well past the one-second movie, stopping once
    // playback ends.
    for (uint32_t t = 0; t < 3000 && theora.IsPlaying(); t += 50) theora.Update(t);
    EXPECT_FALSE(theora.IsPlaying());
    EXPECT_NE(theora.Problem().find("the file ends before its stream does"), std::string::npos)
        << theora.Problem();
}

// ---- whole-window movies (FFmpeg)

TEST_F(Movies, TheMovieDecoderGivesEachPictureAtItsTimeAndTheSound) {
    // From an archive, as a game plays it.
    test::CTempDir game;
    // The movie is packed into movies.pfs and the loose copy removed, so op.mp4 can only be read
    // out of the archive, which the path addresses as the directory movies.
    std::filesystem::create_directories(game / "data");
    std::filesystem::copy_file(Path("three.mp4"), game / "data/op.mp4");
    ASSERT_EQ(test::RunProcess(test::BuiltProgram("velmora-pack"),
                               {"create", "-v", "9", "-o", game / "movies.pfs", game / "data"})
                  .exitCode,
              0);
    std::filesystem::remove_all(game / "data");
    auto file = std::make_shared<CVelmoraPackFile>(std::make_shared<CFileSystem>());
    ASSERT_FALSE(file->Open(game / "movies/op.mp4"));
    CMovieDecoder decoder;
    std::string why;
    ASSERT_FALSE(decoder.Open(file, why)) << why;
    EXPECT_EQ(decoder.Width(), 160);
    EXPECT_EQ(decoder.Height(), 96);
    ASSERT_TRUE(decoder.HasAudio()) << decoder.Description();
    // Three colours of a third of a second each.
    for (const auto& [ms, colour] : {std::pair{0, 0}, {100, 0}, {500, 1}, {850, 2}, {990, 2}}) {
        const CMovieDecoder::SFrame* frame = decoder.FrameAt(ms, true);
        ASSERT_NE(frame, nullptr) << ms;
        uint32_t top, bottom;
        // Pixels are 4 bytes each, rows 160 wide: (10 × 160 + 80) × 4 is pixel (80, 10), and row
        // 86 lies near the bottom of 96.
        std::memcpy(&top, frame->pixels.data() + (10 * 160 + 80) * 4, 4);
        std::memcpy(&bottom, frame->pixels.data() + (86 * 160 + 80) * 4, 4);
        EXPECT_LE(Distance(top, Top(colour)), kTolerance) << ms;
        EXPECT_LE(Distance(bottom, Bottom(colour)), kTolerance) << ms;
    }
    // After the picture for 990 was given, 995 brings no newer one, so FrameAt returns null.
    EXPECT_EQ(decoder.FrameAt(995, true), nullptr);  // nothing newer yet
    // The last picture (at 967 ms) shows for a frame's time.
    EXPECT_FALSE(decoder.VideoDone(990));
    // 967 ms plus one frame's 33 ms ends the video at 1000 ms, so 990 is still within it.
    EXPECT_TRUE(decoder.VideoDone(1000));
    // One second of a 440 Hz tone at about -20 dBFS, 44100 Hz stereo.
    std::vector<uint8_t> pcm;
    uint8_t block[4096];
    // Reads until ReadAudio returns 0 or less, collecting every byte of decoded sound.
    for (int got; (got = decoder.ReadAudio(block, sizeof block, true, 0)) > 0;)
        pcm.insert(pcm.end(), block, block + got);
    EXPECT_TRUE(decoder.AudioDone());
    // One second of 44100 Hz stereo 16-bit sound is 44100 × 2 × 2 = 176400 bytes, allowed 5%
    // either way.
    EXPECT_NEAR(double(pcm.size()), 176400.0, 176400.0 * 0.05);
    double sum = 0;
    for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
        // Samples are little-endian signed 16-bit.
        const int16_t v = int16_t(pcm[i] | pcm[i + 1] << 8);
        sum += double(v) * v;
    }
    // The root mean square over all samples must pass 1000, so silence fails.
    EXPECT_GT(std::sqrt(sum / double(pcm.size() / 2)), 1000.0);
}

TEST_F(Movies, MoviesThatCannotBePlayedAreRefusedWithTheReason) {
    const std::string good = ReadAll(Path("three.mp4"));
    std::string unknownCodec = good;
    // Every "avc1" codec tag becomes "zzzz", leaving the container readable but its video codec
    // unknown.
    for (size_t at = unknownCodec.find("avc1"); at != std::string::npos; at = unknownCodec.find("avc1", at))
        unknownCodec.replace(at, 4, "zzzz");
    // A playlist would have FFmpeg open further files by name.
    const std::string playlist =
        "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nfile:///etc/hostname\n#EXT-X-ENDLIST\n";
    // Only sound.
    ASSERT_EQ(test::Ffmpeg({"-f", "lavfi", "-i", "sine=duration=0.2", Path("tone.ogg")}), "");
    // A Matroska header that claims a picture 65024 pixels wide.
    ASSERT_EQ(
        test::Ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=256x144:d=0.2", "-c:v", "ffv1", Path("wide.mkv")}),
        "");
    std::string wide = ReadAll(Path("wide.mkv"));
    const size_t width = wide.find(std::string("\xB0\x82\x01\x00", 4));  // PixelWidth 256
    ASSERT_NE(width, std::string::npos);
    // Replaces the first of the width's two value bytes, so the header claims the 65024-pixel
    // width the case expects.
    wide[width + 2] = char(0xFE);
    const struct {
        const char* name;
        std::string bytes;
        const char* why;
    } cases[] = {
        {"empty", "", "no movie container that can be read"},
        {"garbage", std::string(100000, '\x17'), "no movie container that can be read"},
        {"cut before its index", good.substr(0, good.size() / 2), "no movie container that can be read"},
        {"unknown codec", unknownCodec, "no decoder for its video codec"},
        {"a playlist", playlist, "no movie container that can be read"},
        {"no pictures", ReadAll(Path("tone.ogg")), "no video stream"},
        {"absurd picture size", wide, "frame size 65024 x 144"},
    };
    test::CTempDir scratch;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CMovieDecoder decoder;
        std::string why;
        // Open returns true on failure and leaves the reason in why.
        EXPECT_TRUE(decoder.Open(OpenNative(scratch.Write("m.mp4", c.bytes)), why));
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

}  // namespace
}  // namespace velmora
