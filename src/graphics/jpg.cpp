/*
 * Decodes JPEG data with libjpeg into a surface, optionally laying a second, greyscale JPEG into
 * the alpha byte of each pixel. Load reads the whole stream and calls Decode. Decode runs
 * DecodeJpeg once for the alpha picture into m_alpha, then once for the colour picture, whose row
 * callback creates and locks the surface at its first row. libjpeg errors and premature-end
 * warnings longjmp back into DecodeJpeg and are kept in an SJpegFailure, which Decode turns into
 * m_problem.
 */
#include "graphics/jpg.h"

#include <jpeglib.h>

// After jpeglib.h, which it needs.
#include <jerror.h>

#include <csetjmp>
#include <cstdio>
#include <string>

#include "files/file.h"
#include "graphics/surface.h"

namespace velmora {

void CJpg::Extensions(std::vector<std::string>& extensions) const {
    extensions.push_back("jpg");
    extensions.push_back("jpeg");
    extensions.push_back("JPG");
    extensions.push_back("JPEG");
}

bool CJpg::Load(ISurface& surface, CFile& stream) {
    m_problem = SImageProblem{SImageProblem::UNKNOWN_FORMAT, ""};
    uint8_t head[2];
    // Only data starting with the JPEG start-of-image marker FF D8 is taken; anything else stays
    // UNKNOWN_FORMAT, so the composite loader tries the others.
    if (stream.Seek(0, 0) != 0 || stream.Read(head, 2) != 2 || head[0] != 0xFF || head[1] != 0xD8)
        return true;
    std::string data;
    // The stream is rewound because the signature check has read two bytes; the whole file is then
    // decoded from memory.
    if (stream.Seek(0, 0) != 0 || stream.ReadAll(data)) {
        m_problem = SImageProblem{SImageProblem::DAMAGED, "the file cannot be read"};
        return true;
    }
    return Decode(surface, reinterpret_cast<const uint8_t*>(data.data()), data.size(), nullptr, 0);
}

namespace {

// What went wrong, kept for the caller's message.
struct SJpegFailure {
    char text[JMSG_LENGTH_MAX] = "";
    bool fromLibrary = false;   // text is libjpeg's
    int width = 0, height = 0;  // set when the picture is too large
};

struct SErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
    SJpegFailure* failure;
};

void OnError(j_common_ptr info) {
    // The cast holds because base is the first member of SErrorManager, and info->err points at
    // it.
    auto* errors = reinterpret_cast<SErrorManager*>(info->err);
    info->err->format_message(info, errors->failure->text);
    errors->failure->fromLibrary = true;
    longjmp(errors->jump, 1);
}
// Data that ends before the picture does fails too: the library would make
// up the rest, so a few bytes could claim a picture of a gigabyte.
void OnMessage(j_common_ptr info, int level) {
    const int code = info->err->msg_code;
    // A negative level marks a libjpeg warning. Every other warning and trace message is dropped
    // without being printed.
    if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)) OnError(info);
}

// Decodes into rows supplied by rowFor(y, width, height, components) -> row
// pointer or null to fail. Nothing with a destructor lives across setjmp.
template <typename RowFor>
bool DecodeJpeg(const uint8_t* data, size_t size, bool grey, SJpegFailure& failure, RowFor&& rowFor) {
    jpeg_decompress_struct info;
    SErrorManager errors;
    errors.failure = &failure;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = OnError;
    errors.base.emit_message = OnMessage;
    // A longjmp from OnError returns here with 1, and the half-built decoder is then released.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return true;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    const int components = info.num_components;
    // The size is checked right after the header, before jpeg_start_decompress allocates anything
    // for the picture.
    if (!SImageProblem::Fits(info.image_width, info.image_height)) {
        failure.width = int(info.image_width);
        failure.height = int(info.image_height);
        jpeg_destroy_decompress(&info);
        return true;
    }
    // The alpha picture is always read as one byte a pixel. Three-component colour becomes BGRX,
    // four bytes a pixel like the 24- and 32-bit surface rows. Any other component count keeps
    // libjpeg's default and is refused by the row callback.
    if (grey) {
        info.out_color_space = JCS_GRAYSCALE;
    } else if (components == 3) {
        info.out_color_space = JCS_EXT_BGRX;
    } else if (components == 1) {
        info.out_color_space = JCS_GRAYSCALE;
    }
    jpeg_start_decompress(&info);
    for (JDIMENSION y = 0; y < info.output_height; ++y) {
        // The callback receives the output size, so at y == 0 it can size its target before any
        // scanline is written.
        JSAMPROW row = rowFor(static_cast<int>(y), static_cast<int>(info.output_width),
                              static_cast<int>(info.output_height), components);
        if (!row) {
            jpeg_destroy_decompress(&info);
            return true;
        }
        if (jpeg_read_scanlines(&info, &row, 1) != 1) {
            jpeg_destroy_decompress(&info);
            return true;
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return false;
}

}  // namespace

bool CJpg::Decode(ISurface& surface, const uint8_t* data, size_t size, const uint8_t* alpha,
                  size_t alphaSize) {
    m_problem = SImageProblem{SImageProblem::UNKNOWN_FORMAT, ""};
    if (!data || size < 2 || data[0] != 0xFF || data[1] != 0xD8) return true;
    SJpegFailure failure;
    auto fail = [&](const char* which) {
        if (failure.width > 0)
            m_problem = SImageProblem::TooLarge(failure.width, failure.height);
        else
            m_problem = SImageProblem{SImageProblem::DAMAGED,
                                      std::string(which) + (failure.fromLibrary ? "libjpeg: " : "") +
                                          (failure.text[0] ? failure.text : "its rows do not decode")};
        return true;
    };
    int alphaWidth = 0, alphaHeight = 0;
    if (alpha) {
        const bool failed =
            DecodeJpeg(alpha, alphaSize, true, failure, [&](int y, int w, int h, int) -> uint8_t* {
                if (y == 0) {
                    alphaWidth = w;
                    alphaHeight = h;
                    // Rows are packed w bytes apart; a smaller frame uses only the first w*h bytes
                    // of the buffer.
                    const size_t need = static_cast<size_t>(w) * h;
                    if (m_alpha.size() < need) m_alpha.resize(need);
                }
                return m_alpha.data() + static_cast<size_t>(y) * w;
            });
        if (failed) return fail("its alpha picture: ");
    }
    bool locked = false;
    const bool failed =
        DecodeJpeg(data, size, false, failure, [&](int y, int w, int h, int components) -> uint8_t* {
            if (y == 0) {
                ISurface::PIXEL_BITS layout;
                if (components == 3) {
                    // With alpha, the surface needs a fourth byte to receive it; greyscale colour
                    // cannot take an alpha picture.
                    layout = alpha ? ISurface::PIXEL_BITS_32 : ISurface::PIXEL_BITS_24;
                } else if (components == 1 && !alpha) {
                    layout = ISurface::PIXEL_BITS_8;
                } else {
                    std::snprintf(failure.text, sizeof failure.text, "%d colour components", components);
                    return nullptr;
                }
                // The alpha image must cover the colour image exactly.
                if (alpha && (alphaWidth != w || alphaHeight != h)) {
                    std::snprintf(failure.text, sizeof failure.text, "an alpha picture of another size");
                    return nullptr;
                }
                // Create returns true on failure; the size is recorded so that fail reports
                // TOO_LARGE rather than DAMAGED.
                if (surface.Create(w, h, layout, 0)) {
                    failure.width = w;
                    failure.height = h;
                    return nullptr;
                }
                surface.Lock();
                // locked tells the failure path whether an Unlock is owed, because DecodeJpeg can
                // fail before row 0.
                locked = true;
            }
            // A null line makes DecodeJpeg fail with no text, which fail reports as rows that do
            // not decode.
            return surface.Line(y);
        });
    if (failed) {
        if (locked) surface.Unlock();
        return fail("");
    }
    if (alpha) {
        const uint8_t* a = m_alpha.data();
        for (int y = 0; y < surface.Height(); ++y) {
            uint8_t* row = surface.Line(y);
            // Byte 3 of each BGRX pixel is libjpeg's filler and is overwritten by the alpha
            // picture; row 0 has already checked that both pictures have the same size.
            for (int x = 0; x < surface.Width(); ++x) row[x * 4 + 3] = *a++;
        }
    }
    surface.OnPixelsWritten();
    surface.Unlock();
    m_problem = SImageProblem();
    return false;
}

}  // namespace velmora
