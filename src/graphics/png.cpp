/*
 * Reads PNG files into surfaces through libpng and writes surfaces back as PNG. Load checks the
 * signature and the header's size itself. DecodePng then sets libpng transforms so that every
 * colour type arrives as one grey byte, or four bytes in blue-green-red-alpha order, and reads the
 * rows straight into the locked surface. SavePng gathers the surface's rows and text chunks, and
 * EncodePng writes them through WriteToTarget into an SPngMemoryBuffer or a file. libpng errors
 * longjmp through QuietError back into DecodePng or EncodePng, where a true result means failure.
 */
#include "graphics/png.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "files/file.h"
#include "files/native_file.h"
#include "graphics/surface.h"

namespace velmora {

SPngMemoryBuffer::SPngMemoryBuffer(size_t initialCapacity) : capacity(initialCapacity) {
    // A zero capacity leaves data null, so Append only counts bytes.
    if (capacity) data.reset(new uint8_t[capacity]);
}

void SPngMemoryBuffer::Append(const uint8_t* bytes, size_t count) {
    if (data) {
        if (size + count > capacity) {
            // Capacity doubles until the bytes fit: capacity 100, size 90 and count 50 grow to
            // 200.
            size_t grown = capacity ? capacity : 1;
            while (size + count > grown) grown *= 2;
            std::unique_ptr<uint8_t[]> bigger(new uint8_t[grown]);
            std::memcpy(bigger.get(), data.get(), size);
            data = std::move(bigger);
            capacity = grown;
        }
        std::memcpy(data.get() + size, bytes, count);
    }
    size += count;
}

void CPng::Extensions(std::vector<std::string>& extensions) const {
    extensions.push_back("png");
    extensions.push_back("PNG");
}

namespace {

void ReadFromFile(png_structp png, png_bytep out, png_size_t count) {
    auto* file = static_cast<CFile*>(png_get_io_ptr(png));
    // A short read becomes a libpng error, so a truncated file fails through QuietError instead of
    // decoding made-up rows.
    if (file->Read(out, count) != count) png_error(png, "the file ends before the picture does");
}

void IgnoreWarning(png_structp, png_const_charp) {}
// libpng's words for the error are kept for the caller's message; nothing
// is printed.
struct SPngError {
    char text[160] = "";
    bool tooLarge = false;  // no surface of the picture's size could be made
};
[[noreturn]] void QuietError(png_structp png, png_const_charp message) {
    // The write path registers no error pointer, so its message is dropped; only reads keep
    // libpng's text.
    if (auto* error = static_cast<SPngError*>(png_get_error_ptr(png)); error && message)
        std::snprintf(error->text, sizeof error->text, "%s", message);
    png_longjmp(png, 1);
}

uint32_t BigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The libpng part with its longjmp error path: nothing with a destructor is
// created between setjmp and the end of the function.
bool DecodePng(png_structp png, png_infop info, ISurface& surface, std::vector<png_bytep>& rows) {
    if (setjmp(png_jmpbuf(png))) return true;
    auto* error = static_cast<SPngError*>(png_get_error_ptr(png));
    // Makes png_read_info refuse any header wider or taller than a surface may be. This also keeps
    // height within the rows vector that Load allocates.
    png_set_user_limits(png, CSurface::kMaxDimension, CSurface::kMaxDimension);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);

    // Set before the switch, so every unsupported combination that returns below leaves this text
    // as the reason.
    std::snprintf(error->text, sizeof error->text, "colour type %d with depth %d", colorType, depth);
    ISurface::PIXEL_BITS layout;
    switch (colorType) {
        case PNG_COLOR_TYPE_GRAY:
            if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16) return true;
            // Low grey depths are widened to one byte a pixel, the 8-bit surface's layout.
            if (depth < 8) png_set_expand_gray_1_2_4_to_8(png);
            layout = ISurface::PIXEL_BITS_8;
            break;
        case PNG_COLOR_TYPE_RGB:
            if (depth != 8 && depth != 16) return true;
            // A 0xFF filler after each triple gives the four-byte, opaque pixels that a 24-bit
            // surface uses.
            png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
            layout = ISurface::PIXEL_BITS_24;
            break;
        case PNG_COLOR_TYPE_PALETTE:
            png_set_palette_to_rgb(png);
            // A palette with a tRNS chunk carries transparency, so it becomes a 32-bit image with
            // alpha; without one it is opaque, like RGB.
            if (png_get_valid(png, info, PNG_INFO_tRNS)) {
                png_set_tRNS_to_alpha(png);
                layout = ISurface::PIXEL_BITS_32;
            } else {
                png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
                layout = ISurface::PIXEL_BITS_24;
            }
            break;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            // Grey plus alpha is widened to RGBA so that it fills the four-byte layout.
            png_set_gray_to_rgb(png);
            layout = ISurface::PIXEL_BITS_32;
            break;
        case PNG_COLOR_TYPE_RGB_ALPHA:
            if (depth != 8 && depth != 16) return true;
            layout = ISurface::PIXEL_BITS_32;
            break;
        default:
            return true;
    }
    if (depth == 16) png_set_strip_16(png);
    // Swaps red and blue so that the bytes land in the surface's blue-green-red order.
    if (layout != ISurface::PIXEL_BITS_8) png_set_bgr(png);
    // Lets png_read_image run every Adam7 pass over the same row pointers.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const int bpp = layout == ISurface::PIXEL_BITS_8 ? 1 : 4;
    // After the transforms each row must be exactly width times bpp bytes; for example, 100 RGB
    // pixels give 400. Otherwise the surface rows would be over- or underfilled.
    if (png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * bpp) return true;
    if (surface.Create(static_cast<int>(width), static_cast<int>(height), layout, 0)) {
        error->tooLarge = true;
        return true;
    }
    // Cleared so that a later libpng error arriving without a message does not report the colour
    // type.
    error->text[0] = 0;
    surface.Lock();
    for (png_uint_32 y = 0; y < height; ++y) {
        rows[y] = surface.Line(static_cast<int>(y));
        if (!rows[y]) {
            std::snprintf(error->text, sizeof error->text, "its surface has no pixels to write");
            surface.Unlock();
            return true;
        }
    }
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    surface.OnPixelsWritten();
    surface.Unlock();
    return false;
}

}  // namespace

bool CPng::Load(ISurface& surface, CFile& stream) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    m_problem = SImageProblem{SImageProblem::UNKNOWN_FORMAT, ""};
    uint8_t head[24];
    if (stream.Seek(0, 0) != 0 || stream.Read(head, 16) != 16) return true;
    // Bytes 0-7 are the signature, 8-11 the first chunk's length and 12-15 its type, which PNG
    // requires to be IHDR.
    if (std::memcmp(head, kSignature, 8) != 0 || std::memcmp(head + 12, "IHDR", 4) != 0) return true;
    // From here on the format is known, so any shortfall is DAMAGED rather than UNKNOWN_FORMAT.
    m_problem = SImageProblem{SImageProblem::DAMAGED, "its header is cut short"};
    // IHDR's data starts with the big-endian width and height, in bytes 16-23.
    if (stream.Read(head + 16, 8) != 8) return true;
    // The size first: a picture no surface can hold is not damaged.
    const uint32_t width = BigEndian32(head + 16), height = BigEndian32(head + 20);
    if (!SImageProblem::Fits(width, height)) {
        m_problem = SImageProblem::TooLarge(width, height);
        return true;
    }
    // Rewound because libpng reads and checks the signature itself.
    if (stream.Seek(0, 0) != 0) return true;

    SPngError error;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, QuietError, IgnoreWarning);
    if (!png) return true;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return true;
    }
    png_set_read_fn(png, &stream, ReadFromFile);
    // One row pointer for every possible line, allocated outside DecodePng so that no vector is
    // built across its setjmp.
    std::vector<png_bytep> rows(CSurface::kMaxDimension);
    const bool failed = DecodePng(png, info, surface, rows);
    // Runs on both paths, whether DecodePng returned normally or by longjmp.
    png_destroy_read_struct(&png, &info, nullptr);
    if (!failed)
        m_problem = SImageProblem();
    else if (error.tooLarge)
        m_problem = SImageProblem::TooLarge(width, height);
    else
        m_problem = SImageProblem{SImageProblem::DAMAGED, std::string("libpng: ") + error.text};
    return failed;
}

namespace {

struct SWriteTarget {
    SPngMemoryBuffer* memory = nullptr;
    std::FILE* file = nullptr;
    bool failed = false;
};

void WriteToTarget(png_structp png, png_bytep data, png_size_t count) {
    auto* target = static_cast<SWriteTarget*>(png_get_io_ptr(png));
    if (target->memory) {
        target->memory->Append(data, count);
    } else if (std::fwrite(data, 1, count, target->file) != count) {
        target->failed = true;
        png_error(png, "write failed");
    }
}

void FlushTarget(png_structp png) {
    auto* target = static_cast<SWriteTarget*>(png_get_io_ptr(png));
    if (target->file) std::fflush(target->file);
}

bool EncodePng(png_structp png, png_infop info, ISurface& surface, int level, std::vector<png_text>& texts,
               std::vector<png_bytep>& rows) {
    if (setjmp(png_jmpbuf(png))) return true;
    int colorType;
    switch (surface.PixelBits()) {
        case ISurface::PIXEL_BITS_8:
            colorType = PNG_COLOR_TYPE_GRAY;
            break;
        case ISurface::PIXEL_BITS_24:
            colorType = PNG_COLOR_TYPE_RGB;
            break;
        default:
            colorType = PNG_COLOR_TYPE_RGB_ALPHA;
            break;
    }
    // Any negative level is passed to zlib as -1.
    png_set_compression_level(png, level < 0 ? -1 : level);
    // No row filtering is applied; each row is compressed as it stands.
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_set_IHDR(png, info, static_cast<png_uint_32>(surface.Width()),
                 static_cast<png_uint_32>(surface.Height()), 8, colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!texts.empty()) png_set_text(png, info, texts.data(), static_cast<int>(texts.size()));
    png_write_info(png, info);
    // These transforms follow png_write_info. They turn the surface's blue-green-red bytes into
    // PNG's red-green-blue, and for RGB the filler setting drops each pixel's fourth byte.
    if (colorType != PNG_COLOR_TYPE_GRAY) png_set_bgr(png);
    if (colorType == PNG_COLOR_TYPE_RGB) png_set_filler(png, 0, PNG_FILLER_AFTER);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    return false;
}

bool SavePng(ISurface& surface, SWriteTarget& target, int level, const CPng::TTextMap& text) {
    // An empty surface has no PNG form, so nothing is written.
    if (surface.Width() < 1 || surface.Height() < 1) return true;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietError, IgnoreWarning);
    if (!png) return true;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return true;
    }
    std::vector<std::string> keys, values;
    std::vector<png_text> texts;
    // All keys and values are copied before any pointer is taken, because pointers into strings
    // taken while the vectors still grow could be invalidated by reallocation.
    for (const auto& [key, value] : text) {
        keys.push_back(key);
        values.push_back(value);
    }
    for (size_t i = 0; i < keys.size(); ++i) {
        png_text t{};
        t.compression = PNG_TEXT_COMPRESSION_NONE;
        t.key = keys[i].data();
        t.text = values[i].data();
        t.text_length = values[i].size();
        texts.push_back(t);
    }
    surface.Lock();
    std::vector<png_bytep> rows(static_cast<size_t>(surface.Height()));
    bool failed = false;
    for (int y = 0; y < surface.Height(); ++y)
        if (!(rows[static_cast<size_t>(y)] = surface.Line(y))) failed = true;
    if (!failed) {
        png_set_write_fn(png, &target, WriteToTarget, FlushTarget);
        failed = EncodePng(png, info, surface, level, texts, rows) || target.failed;
    }
    surface.Unlock();
    png_destroy_write_struct(&png, &info);
    return failed;
}

}  // namespace

bool CPng::SaveWithText(ISurface& surface, SPngMemoryBuffer& output, int level, const TTextMap& text) {
    SWriteTarget target;
    target.memory = &output;
    // The PNG is appended after whatever output already holds, since Append writes at its size.
    return SavePng(surface, target, level, text);
}

bool CPng::SaveWithText(ISurface& surface, const std::string& nativePath, int level, const TTextMap& text) {
    SWriteTarget target;
    // A picture that fails half-way never replaces an earlier one.
    CReplacingFile file;
    std::string why;
    // Open returns true on failure; the PNG is written through its handle, and only a full success
    // reaches Commit.
    if (file.Open(nativePath, why)) return true;
    target.file = file.Handle();
    if (SavePng(surface, target, level, text)) return true;
    return file.Commit(why);
}

}  // namespace velmora
