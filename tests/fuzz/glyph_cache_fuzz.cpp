// Restores a glyph-cache dump whose index is the input bytes, over one
// small page, then empties the cache and the file layer's memory of the
// paths it probed, so nothing of an input outlives it.
#include <cstdio>
#include <memory>
#include <string>

#include "files/file_system.h"
#include "files/pack_file.h"
#include "files/velmora_pack_file.h"
#include "graphics/png.h"
#include "graphics/surface.h"
#include "render/soft/gdi_renderer.h"
#include "scratch_file.h"
#include "text/font_renderer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmora;
    static auto fileSystem = std::make_shared<CFileSystem>();
    static auto files = std::make_shared<CVelmoraPackFileFactory>(fileSystem);
    static auto renderer = [] {
        auto r = std::make_shared<CGdiRenderer>();
        r->InitializeSize(8, 8);
        return r;
    }();
    fuzz::CScratchFile scratch(data, size);
    if (scratch.Path().empty()) return 0;
    const std::string prefix = scratch.Path() + "_";
    const std::string index = prefix + "index.dat", page = prefix + "0.png";
    CSurface surface;
    surface.Create(16, 16, ISurface::PIXEL_BITS_32, 0);
    surface.Fill(0x80FFFFFF);
    if (CPng().Save(surface, page, -1)) return 0;
    std::rename(scratch.Path().c_str(), index.c_str());
    CFontRenderer::CGlyphCache().Restore(prefix, files, renderer);
    fileSystem->ClearCaches();
    std::rename(index.c_str(), scratch.Path().c_str());
    std::remove(page.c_str());
    return 0;
}
