// Shared set-up for the text tests: a software renderer, the file layer (its
// root the working directory, text in the charset given) and the fonts
// installed from Debian packages.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "core/charset.h"
#include "files/file_system.h"
#include "files/velmora_pack_file.h"
#include "graphics/image_loader.h"
#include "graphics/png.h"
#include "graphics/surface.h"
#include "render/soft/gdi_renderer.h"
#include "text/font_renderer.h"
#include "text/free_type_font.h"
#include "text/rendered_font.h"
#include "text/system_font.h"

namespace velmora::test {

inline const char* kGothicFile = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
inline const char* kDejaVuFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct STextServices {
    std::shared_ptr<CGdiRenderer> renderer;
    std::shared_ptr<CFileSystem> fileSystem;
    std::shared_ptr<CVelmoraPackFileFactory> files;
    std::shared_ptr<CImageLoaders> loaders;
    std::shared_ptr<CFontRenderer::CGlyphCache> glyphs = std::make_shared<CFontRenderer::CGlyphCache>();

    explicit STextServices(int width = 640, int height = 480, int charset = CHARSET_UTF8) {
        renderer = std::make_shared<CGdiRenderer>();
        renderer->InitializeSize(width, height);
        fileSystem = std::make_shared<CFileSystem>(charset);
        files = std::make_shared<CVelmoraPackFileFactory>(fileSystem);
        loaders = CImageLoaders::CreateDefault(files);
    }
    // The message layers' font list: FreeType, pre-rendered, installed.
    std::vector<std::shared_ptr<CFont>> FontList() const {
        return {std::make_shared<CFreeTypeFont>(files), std::make_shared<CRenderedFont>(loaders, files),
                std::make_shared<CSystemFont>()};
    }
    std::shared_ptr<CFontRenderer> FontRenderer() const {
        return std::make_shared<CFontRenderer>(FontList(), renderer, fileSystem->Charset(), glyphs);
    }
};

// PNG bytes of an 8-bit coverage image (or a 32-bit one) filled by fill(x, y).
template <typename F>
std::string PngBytes(int w, int h, bool color, F fill) {
    CSurface s;
    s.Create(w, h, color ? ISurface::PIXEL_BITS_32 : ISurface::PIXEL_BITS_8, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t v = fill(x, y);
            uint8_t* p = s.Line(y) + x * (color ? 4 : 1);
            if (color)
                for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
            else
                p[0] = uint8_t(v);
        }
    SPngMemoryBuffer buffer;
    CPng().Save(s, buffer, -1);
    return std::string(reinterpret_cast<const char*>(buffer.data.get()), buffer.size);
}

// A ".rft" file of the version with the given entries (code -> bytes);
// for rft3, utf8 picks the ranges and properties gives the text of code 0.
inline std::string BuildRft(int version, const std::map<int, std::string>& glyphs, bool utf8 = false,
                            const std::string& properties = std::string()) {
    const auto& ranges = RftRanges(version, utf8);
    size_t n = 0;
    for (const auto& r : ranges) n += size_t(r.Count());
    std::string out = "rft" + std::to_string(version);
    out.resize(4 + 8 * n, '\0');
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + size_t(i)] = char(v >> (8 * i));
    };
    std::map<int, std::string> all = glyphs;
    if (version == 3) all[0] = properties;
    for (const auto& [code, bytes] : all) {
        const long index = RftIndexOf(ranges, code);
        if (index < 0) continue;
        put(4 + 8 * size_t(index), uint32_t(out.size()));
        put(8 + 8 * size_t(index), uint32_t(bytes.size()));
        out += bytes;
    }
    return out;
}

}  // namespace velmora::test
