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
    uint8_t head[2];
    if (stream.Seek(0, 0) != 0 || stream.Read(head, 2) != 2 || head[0] != 0xFF || head[1] != 0xD8)
        return true;
    if (stream.Seek(0, 0) != 0) return true;
    std::string data;
    if (stream.ReadAll(data)) return true;
    return Decode(surface, reinterpret_cast<const uint8_t*>(data.data()), data.size(), nullptr, 0);
}

namespace {

struct SErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
};

void OnError(j_common_ptr info) {
    longjmp(reinterpret_cast<SErrorManager*>(info->err)->jump, 1);
}
// Data that ends before the picture does fails too: the library would make
// up the rest, so a few bytes could claim a picture of a gigabyte.
void OnMessage(j_common_ptr info, int level) {
    const int code = info->err->msg_code;
    if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)) OnError(info);
}

// Decodes into rows supplied by rowFor(y, width, height, components) -> row
// pointer or null to fail. Nothing with a destructor lives across setjmp.
template <typename RowFor>
bool DecodeJpeg(const uint8_t* data, size_t size, bool grey, RowFor&& rowFor) {
    jpeg_decompress_struct info;
    SErrorManager errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = OnError;
    errors.base.emit_message = OnMessage;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return true;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    const int components = info.num_components;
    if (info.image_width > CSurface::kMaxDimension || info.image_height > CSurface::kMaxDimension) {
        jpeg_destroy_decompress(&info);
        return true;
    }
    if (grey) {
        info.out_color_space = JCS_GRAYSCALE;
    } else if (components == 3) {
        info.out_color_space = JCS_EXT_BGRX;
    } else if (components == 1) {
        info.out_color_space = JCS_GRAYSCALE;
    }
    jpeg_start_decompress(&info);
    for (JDIMENSION y = 0; y < info.output_height; ++y) {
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
    if (!data || size < 2 || data[0] != 0xFF || data[1] != 0xD8) return true;
    int alphaWidth = 0, alphaHeight = 0;
    if (alpha) {
        const bool failed = DecodeJpeg(alpha, alphaSize, true, [&](int y, int w, int h, int) -> uint8_t* {
            if (y == 0) {
                alphaWidth = w;
                alphaHeight = h;
                const size_t need = static_cast<size_t>(w) * h;
                if (m_alpha.size() < need) m_alpha.resize(need);
            }
            return m_alpha.data() + static_cast<size_t>(y) * w;
        });
        if (failed) return true;
    }
    bool locked = false;
    const bool failed = DecodeJpeg(data, size, false, [&](int y, int w, int h, int components) -> uint8_t* {
        if (y == 0) {
            ISurface::PIXEL_BITS layout;
            if (components == 3) {
                layout = alpha ? ISurface::PIXEL_BITS_32 : ISurface::PIXEL_BITS_24;
            } else if (components == 1 && !alpha) {
                layout = ISurface::PIXEL_BITS_8;
            } else {
                return nullptr;
            }
            // The alpha image must cover the colour image exactly.
            if (alpha && (alphaWidth != w || alphaHeight != h)) return nullptr;
            if (surface.Create(w, h, layout, 0)) return nullptr;
            surface.Lock();
            locked = true;
        }
        return surface.Line(y);
    });
    if (failed) {
        if (locked) surface.Unlock();
        return true;
    }
    if (alpha) {
        const uint8_t* a = m_alpha.data();
        for (int y = 0; y < surface.Height(); ++y) {
            uint8_t* row = surface.Line(y);
            for (int x = 0; x < surface.Width(); ++x) row[x * 4 + 3] = *a++;
        }
    }
    surface.OnPixelsWritten();
    surface.Unlock();
    return false;
}

}  // namespace velmora
