// The PNG, JPEG and PSD loaders on files written by real encoders, the PNG
// writer, and how the composite loader picks a loader for a file name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "core/hash.h"
#include "files/file.h"
#include "files/file_system.h"
#include "files/velmora_pack_file.h"
#include "graphics/image_loader.h"
#include "graphics/jpg.h"
#include "graphics/png.h"
#include "graphics/psd_loader.h"
#include "graphics/surface.h"
#include "support/test_support.h"

namespace velmora {
namespace {

using test::CTempDir;

// The fixtures are made once per test run.
const CTempDir& Fixtures() {
    // The directory is allocated once with new and never deleted, so it outlives every test. The
    // generator script runs only on the first call, and later calls get the same path.
    static CTempDir* made = [] {
        auto* dir = new CTempDir();
        // The script receives the fixture directory as its argument. A non-zero exit is reported
        // with the script's stderr but does not stop the tests, so later loads fail on the missing
        // files instead.
        const auto result = test::RunProcess(
            "/usr/bin/python3", {test::SourcePath("tests/graphics/fixtures/make_images.py"), dir->Path()});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return dir;
    }();
    return *made;
}

class ImageFiles : public ::testing::Test {
protected:
    // Every fixture path goes through Fixtures(), so whichever test first asks for a file triggers
    // the generation.
    static std::string Path(const std::string& name) { return Fixtures() / name; }

    // Compares a surface with NAME.expect ("BITS W H\n" + bytes).
    static void ExpectSurface(ISurface& s, const std::string& name) {
        std::ifstream in(Path(name + ".expect"), std::ios::binary);
        ASSERT_TRUE(in) << name;
        int bits, w, h;
        in >> bits >> w >> h;
        // This skips the single newline after the "BITS W H" header, so the raw pixel bytes start
        // at the first byte read.
        in.get();
        const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Any bit count other than 8 or 24 in the header is taken as the 32-bit layout.
        const ISurface::PIXEL_BITS layout = bits == 8    ? ISurface::PIXEL_BITS_8
                                            : bits == 24 ? ISurface::PIXEL_BITS_24
                                                         : ISurface::PIXEL_BITS_32;
        ASSERT_EQ(s.PixelBits(), layout) << name;
        ASSERT_EQ(s.Width(), w) << name;
        ASSERT_EQ(s.Height(), h) << name;
        // Only the pixel bytes of a row are compared, so any padding past them in Line() is
        // ignored. For example, a 5-pixel row at 3 bytes per pixel is 15 bytes, and a 5 x 3 image
        // needs 45 bytes of expect data.
        const int rowBytes = w * s.BytesPerPixel();
        // The size is checked before the loop so that indexing into data cannot run past its end.
        ASSERT_EQ(data.size(), size_t(rowBytes) * h) << name;
        for (int y = 0; y < h; ++y)
            for (int i = 0; i < rowBytes; ++i)
                ASSERT_EQ(int(s.Line(y)[i]), int(uint8_t(data[size_t(y) * rowBytes + i])))
                    << name << " row " << y << " byte " << i;
    }

    // Both Open and Load return true on failure. A fixture that cannot be opened therefore counts
    // as a failed load, the same as a refused one.
    static bool LoadWith(IImageLoader& loader, ISurface& s, const std::string& name) {
        CFile file;
        if (file.Open(Path(name))) return true;
        return loader.Load(s, file);
    }
};

TEST_F(ImageFiles, PngEveryColourTypeAndDepth) {
    const char* names[] = {"grey1",        "grey2",        "grey4",        "grey8",       "grey16",
                           "rgb8",         "rgb16",        "rgba8",        "rgba16",      "greyalpha8",
                           "greyalpha16",  "palette1",     "palette2",     "palette4",    "palette8",
                           "palette1trns", "palette2trns", "palette4trns", "palette8trns"};
    CPng png;
    for (const char* name : names) {
        CSurface s;
        // ASSERT_FALSE means the load succeeded. Each name has a PNG and an .expect file with the
        // same stem.
        ASSERT_FALSE(LoadWith(png, s, std::string(name) + ".png")) << name;
        ExpectSurface(s, name);
    }
    // Interlaced, written by ImageMagick: the same pixels as rgba8.
    CSurface s;
    ASSERT_FALSE(LoadWith(png, s, "interlaced.png"));
    ExpectSurface(s, "rgba8");
}

TEST_F(ImageFiles, PngRefusesBrokenAndForeignData) {
    CPng png;
    // The JPEG and PSD fixtures check that the PNG loader refuses data of another format rather
    // than misreading it.
    for (const char* name : {"truncated.png", "badtype.png", "colour.jpg", "hand3raw.psd"}) {
        CSurface s;
        EXPECT_TRUE(LoadWith(png, s, name)) << name;
    }
}

TEST_F(ImageFiles, PngWriterRoundTripsWithTextChunks) {
    CPng png;
    for (const char* name : {"grey8", "rgb8", "rgba8"}) {
        CSurface original;
        ASSERT_FALSE(LoadWith(png, original, std::string(name) + ".png"));
        // To a growing memory buffer that starts too small.
        SPngMemoryBuffer memory(16);
        ASSERT_FALSE(png.SaveWithText(original, memory, -1, {{"Title", "velmora"}, {"Comment", "a b"}}));
        EXPECT_GT(memory.capacity, 16u);
        const std::string bytes(reinterpret_cast<const char*>(memory.data.get()), memory.size);
        // The length 17 is needed because the literal holds a NUL: 4 bytes of chunk type, 5 of
        // keyword, the NUL separator and 7 of text.
        EXPECT_NE(bytes.find(std::string("tEXtTitle\0velmora", 17)), std::string::npos);
        // A counter gives the same size without storing.
        SPngMemoryBuffer counter = SPngMemoryBuffer::Counter();
        ASSERT_FALSE(png.SaveWithText(original, counter, -1, {{"Title", "velmora"}, {"Comment", "a b"}}));
        // A counting buffer must report exactly the size the real write produced, while keeping no
        // data.
        EXPECT_EQ(counter.size, memory.size);
        EXPECT_EQ(counter.data, nullptr);
        // Through a file, read back by libpng and by ImageMagick.
        const std::string out = Fixtures() / (std::string("written_") + name + ".png");
        std::ofstream(out, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        CSurface back;
        ASSERT_FALSE(LoadWith(png, back, std::string("written_") + name + ".png"));
        ExpectSurface(back, name);
        // Save to a path rewrites the same file with level 9, and the external identify tool then
        // reads it. 5x3 is the size of these fixtures.
        ASSERT_FALSE(png.Save(original, out, 9));
        const auto identify = test::RunProcess("/usr/bin/identify", {"-format", "%wx%h", out});
        EXPECT_EQ(identify.out, "5x3");
    }
    CSurface empty;
    SPngMemoryBuffer memory;
    // A surface that was never created cannot be saved, so this returns true.
    EXPECT_TRUE(png.Save(empty, memory, -1));
    CSurface s;
    ASSERT_FALSE(s.Create(1, 1, ISurface::PIXEL_BITS_24, 0));
    // The directory does not exist, so opening the output file fails and Save reports it.
    EXPECT_TRUE(png.Save(s, "/nonexistent-dir/x.png", -1));
}

TEST_F(ImageFiles, JpegColourAndGreyMatchLibjpegsOwnDecoder) {
    CJpg jpg;
    CSurface colour, grey;
    ASSERT_FALSE(LoadWith(jpg, colour, "colour.jpg"));
    ExpectSurface(colour, "colour");
    ASSERT_FALSE(LoadWith(jpg, grey, "grey.jpg"));
    ExpectSurface(grey, "grey");
    CSurface s;
    EXPECT_TRUE(LoadWith(jpg, s, "rgb8.png"));
}

TEST_F(ImageFiles, JpegDecodeTakesAlphaFromASecondImage) {
    const std::string colour = test::ReadFile(Path("colour.jpg"));
    const std::string alpha = test::ReadFile(Path("grey.jpg"));
    const auto* c = reinterpret_cast<const uint8_t*>(colour.data());
    const auto* a = reinterpret_cast<const uint8_t*>(alpha.data());
    CJpg jpg;
    CSurface withAlpha, greyOnly;
    // The colour image gives RGB and the greyscale JPEG supplies the alpha channel.
    ASSERT_FALSE(jpg.Decode(withAlpha, c, colour.size(), a, alpha.size()));
    ASSERT_FALSE(jpg.Decode(greyOnly, a, alpha.size(), nullptr, 0));
    EXPECT_EQ(withAlpha.PixelBits(), ISurface::PIXEL_BITS_32);
    for (int y = 0; y < withAlpha.Height(); ++y)
        for (int x = 0; x < withAlpha.Width(); ++x)
            ASSERT_EQ(withAlpha.Line(y)[x * 4 + 3], greyOnly.Line(y)[x]);
    // A greyscale image cannot take alpha; an alpha image of another size is refused.
    CSurface s;
    // Using the greyscale image as the colour source is refused even though its alpha matches in
    // size.
    EXPECT_TRUE(jpg.Decode(s, a, alpha.size(), a, alpha.size()));
    // A single byte, half a file, and a null pointer with length zero must each fail rather than
    // crash.
    EXPECT_TRUE(jpg.Decode(s, c, 1, nullptr, 0));
    EXPECT_TRUE(jpg.Decode(s, c, colour.size() / 2, nullptr, 0));  // truncated
    EXPECT_TRUE(jpg.Decode(s, nullptr, 0, nullptr, 0));
}

TEST_F(ImageFiles, PsdRawAndRunLengthWithTheAlphaRules) {
    CPsdLoader psd;
    for (const char* name :
         {"hand3raw", "hand3rle", "hand4raw", "hand4rle", "zeroalpharaw", "zeroalpharle"}) {
        CSurface s;
        ASSERT_FALSE(LoadWith(psd, s, std::string(name) + ".psd")) << name;
        ExpectSurface(s, name);
    }
    for (const char* name : {"im3raw", "im3rle"}) {
        CSurface s;
        ASSERT_FALSE(LoadWith(psd, s, std::string(name) + ".psd")) << name;
        // The three-channel PSDs hold the same pixels as rgb8.png and are checked against its
        // expect file.
        ExpectSurface(s, "rgb8");
    }
    for (const char* name : {"im4raw", "im4rle"}) {
        CSurface s, opaque;
        ASSERT_FALSE(LoadWith(psd, s, std::string(name) + ".psd")) << name;
        ASSERT_FALSE(LoadWith(psd, opaque, "im3raw.psd"));
        ASSERT_EQ(s.PixelBits(), ISurface::PIXEL_BITS_32) << name;
        for (int y = 0; y < s.Height(); ++y)
            for (int x = 0; x < s.Width(); ++x) {
                // Only pixel (1, 1) is transparent in the four-channel files. Every other pixel
                // must match the three-channel decode exactly.
                if (x == 1 && y == 1) {
                    EXPECT_EQ(s.Line(y)[x * 4 + 3], 0) << name;
                } else {
                    ASSERT_EQ(s.GetPixel(x, y), opaque.GetPixel(x, y)) << name << " " << x << "," << y;
                }
            }
    }
}

TEST_F(ImageFiles, PsdRefusesWhatItCannotRead) {
    CPsdLoader psd;
    for (const char* name : {"depth16.psd", "cmyk.psd", "grey.psd", "zip.psd", "twochannels.psd",
                             "truncatedrle.psd", "rgb8.png"}) {
        CSurface s;
        EXPECT_TRUE(LoadWith(psd, s, name)) << name;
    }
}

// A PSD header (RGB, depth 8, three empty sections) with raw pixels after it.
std::string PsdFile(int channels, uint32_t width, uint32_t height, const std::string& pixels) {
    // This writes big-endian, high byte first, as PSD headers store their numbers.
    auto u32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    // The 9 bytes are version 1, six reserved zeros and the high byte of the channel count. They
    // are followed by depth 8 and mode 3, twelve zero bytes for the three section lengths, and
    // compression 0.
    return "8BPS" + std::string("\0\1\0\0\0\0\0\0\0", 9) + char(channels) + u32(height) + u32(width) +
           std::string("\0\x08\0\x03", 4) + std::string(12, '\0') + std::string("\0\0", 2) + pixels;
}

// A fixture with the big-endian 32-bit (or 16-bit) numbers at offset replaced.
std::string Patched(std::string bytes, size_t offset, uint32_t value, int size = 4) {
    std::string encoded;
    // The value is written big-endian. When size is 2, only its low 16 bits are kept.
    for (int i = size - 1; i >= 0; --i) encoded += char(value >> (8 * i));
    // The replacement has the same length as the bytes it covers, so every later offset stays
    // where it was.
    return bytes.replace(offset, encoded.size(), encoded);
}

// The width and height of a PNG (IHDR at 16) or JPEG (the frame header after
// 0xFF 0xC0), with the PNG header's checksum made good again.
std::string PngSized(const std::string& png, uint32_t width, uint32_t height) {
    // IHDR data starts at 16, with width at 16 and height at 20. The CRC covers the chunk type and
    // 13 data bytes (17 bytes from offset 12) and is stored right after them at 29.
    std::string out = Patched(Patched(png, 16, width), 20, height);
    return Patched(out, 29, Crc32(out.data() + 12, 17));
}
std::string JpegSized(const std::string& jpg, uint32_t width, uint32_t height) {
    // From the SOF0 marker, the segment length is at +2, precision at +4, then height at +5 and
    // width at +7, each in 2 bytes.
    const size_t frame = jpg.find("\xFF\xC0");
    return Patched(Patched(jpg, frame + 5, height, 2), frame + 7, width, 2);
}

TEST_F(ImageFiles, EmptyAndOversizedPicturesAreRefused) {
    const std::string png = test::ReadFile(Path("rgb8.png"));
    const std::string jpg = test::ReadFile(Path("colour.jpg"));
    CPng pngLoader;
    CJpg jpgLoader;
    CPsdLoader psdLoader;
    const struct {
        const char* what;
        IImageLoader& loader;
        std::string bytes;
    } cases[] = {
        {"psd 0 wide", psdLoader, PsdFile(3, 0, 2, "")},
        {"psd 0 high", psdLoader, PsdFile(4, 2, 0, "")},
        {"psd wider than any surface", psdLoader, PsdFile(3, 16385, 1, std::string(3 * 16385, 'x'))},
        {"psd with fewer pixels than it claims", psdLoader, PsdFile(3, 2, 2, std::string(11, 'x'))},
        {"png 0 wide", pngLoader, PngSized(png, 0, 3)},
        {"png 0 high", pngLoader, PngSized(png, 5, 0)},
        {"png wider than any surface", pngLoader, PngSized(png, 16385, 3)},
        {"png 2^31 wide", pngLoader, PngSized(png, 0x80000000u, 3)},
        {"jpeg 0 wide", jpgLoader, JpegSized(jpg, 0, 3)},
        {"jpeg 0 high", jpgLoader, JpegSized(jpg, 5, 0)},
        {"jpeg wider than any surface", jpgLoader, JpegSized(jpg, 16385, 3)},
        // The data of 5 x 3 pixels cannot fill a gigabyte.
        {"jpeg of 16384 x 16384 with the data of 5 x 3", jpgLoader, JpegSized(jpg, 16384, 16384)},
    };
    CTempDir dir;
    for (const auto& c : cases) {
        CFile file;
        // Write returns the path of the file it created, so each case overwrites the same "bad"
        // file.
        ASSERT_FALSE(file.Open(dir.Write("bad", c.bytes))) << c.what;
        CSurface s;
        EXPECT_TRUE(c.loader.Load(s, file)) << c.what;
    }
}

// A surface whose rows cannot be addressed, as a render target's.
class CUnaddressableSurface : public CSurface {
public:
    // With a null Line(), a loader has nowhere to write, so each loader must return failure
    // instead of writing.
    uint8_t* Line(int) override { return nullptr; }
};

TEST_F(ImageFiles, SurfacesWithoutAddressableRowsTakeNoPicture) {
    CPng png;
    CJpg jpg;
    CPsdLoader psd;
    const std::pair<IImageLoader*, const char*> cases[] = {
        {&png, "rgb8.png"}, {&jpg, "colour.jpg"}, {&psd, "hand3raw.psd"}, {&psd, "hand4rle.psd"}};
    for (const auto& [loader, name] : cases) {
        CUnaddressableSurface s;
        EXPECT_TRUE(LoadWith(*loader, s, name)) << name;
    }
}

TEST(Psd, WhiteMatteCanBeSwitchedOff) {
    // Without the fix-up the composite's colours come through unchanged.
    CTempDir dir;
    std::string file = "8BPS";
    file += std::string("\0\1\0\0\0\0\0\0", 8);
    file += std::string("\0\4\0\0\0\1\0\0\0\1\0\x08\0\x03", 14);  // 4 channels, 1x1, depth 8, RGB
    file += std::string(12, '\0');                                // three empty sections
    file += std::string("\0\0", 2);                               // raw
    file += std::string("\xC8\x64\x32\x80", 4);                   // r 200, g 100, b 50, alpha 128
    const std::string path = dir.Write("one.psd", file);
    for (bool matte : {true, false}) {
        CPsdLoader psd(matte);
        CFile f;
        ASSERT_FALSE(f.Open(path));
        CSurface s;
        ASSERT_FALSE(psd.Load(s, f));
        // (200 - 255) * 256 / 128 + 255 = 145; 100 -> -55 -> 0; 50 -> -155 -> 0.
        EXPECT_EQ(uint32_t(s.GetPixel(0, 0)), matte ? 0x80910000u : 0x80C86432u);
    }
}

class LoaderOrder : public ::testing::Test {
protected:
    void SetUp() override {
        // The default loaders read through a file system rooted at this test's own temporary
        // directory.
        loaders = CImageLoaders::CreateDefault(std::make_shared<CVelmoraPackFileFactory>(
            std::make_shared<CFileSystem>(CHARSET_UTF8, dir.Path())));
        png = test::ReadFile(Fixtures() / "rgb8.png");
        jpg = test::ReadFile(Fixtures() / "colour.jpg");
    }
    CTempDir dir;
    std::shared_ptr<CImageLoaders> loaders;
    std::string png, jpg;
};

TEST_F(LoaderOrder, ContentDecidesWhenTheExtensionLies) {
    // PNG bytes under a .jpg name still load, with width 5 from rgb8.png.
    dir.Write("x.jpg", png);
    CSurface s;
    ASSERT_FALSE(loaders->LoadFile(s, "x.jpg"));
    EXPECT_EQ(s.PixelBits(), ISurface::PIXEL_BITS_24);
    EXPECT_EQ(s.Width(), 5);
    dir.Write("noext", jpg);
    ASSERT_FALSE(loaders->LoadFile(s, "noext"));
    // colour.jpg is 20 pixels wide, so the width shows which file was loaded.
    EXPECT_EQ(s.Width(), 20);
    dir.Write("junk.png", "not an image at all");
    // No loader accepts plain text, so the load fails.
    EXPECT_TRUE(loaders->LoadFile(s, "junk.png"));
}

TEST_F(LoaderOrder, MissingNamesTryEachLoadersExtensionsInOrder) {
    // Only title.PNG exists, and the bare name "title" finds it.
    dir.Write("title.PNG", png);
    CSurface s;
    ASSERT_FALSE(loaders->LoadFile(s, "title"));
    EXPECT_EQ(s.Width(), 5);
    // png is tried before jpg.
    dir.Write("bg/a.png", png);
    dir.Write("bg/a.jpg", jpg);
    ASSERT_FALSE(loaders->LoadFile(s, "bg/a"));
    EXPECT_EQ(s.Width(), 5);
    // An extension is appended even when the name already has one.
    dir.Write("b.x.jpg", jpg);
    ASSERT_FALSE(loaders->LoadFile(s, "b.x"));
    EXPECT_EQ(s.Width(), 20);
    // No file exists under any appended extension, so the load fails.
    EXPECT_TRUE(loaders->LoadFile(s, "missing"));
}

TEST(ImageLoaders, AddLoaderRefusesEmptyAndKeepsOneOfEach) {
    CImageLoaders loaders(nullptr);
    // An empty loader is refused (true), while adding the same real loader twice reports success
    // both times.
    EXPECT_TRUE(loaders.AddLoader(nullptr));
    auto png = std::make_shared<CPng>();
    EXPECT_FALSE(loaders.AddLoader(png));
    EXPECT_FALSE(loaders.AddLoader(png));
    std::vector<std::string> extensions;
    loaders.Extensions(extensions);
    EXPECT_TRUE(extensions.empty());
    CSurface s;
    // With a null file factory no file can be opened, so any name fails.
    EXPECT_TRUE(loaders.LoadFile(s, "anything.png"));  // no file factory
}

}  // namespace
}  // namespace velmora
