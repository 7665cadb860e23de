// Reads the input bytes as a pre-rendered font file (.rft): selects it in
// both code modes and decodes a spread of glyphs through the image loaders.
// The charsets fonts remember by file name are forgotten after each input.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "files/file_system.h"
#include "files/velmora_pack_file.h"
#include "graphics/image_loader.h"
#include "scratch_file.h"
#include "text/rendered_font.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmora;
    static auto files = std::make_shared<CVelmoraPackFileFactory>(std::make_shared<CFileSystem>());
    static auto loaders = CImageLoaders::CreateDefault(files);
    fuzz::CScratchFile scratch(data, size);
    if (scratch.Path().empty()) return 0;
    // The font looks for FACE_SIZE.rft.
    const std::string file = scratch.Path() + "_16.rft";
    if (link(scratch.Path().c_str(), file.c_str()) != 0) return 0;
    for (int mode : {0, 2}) {
        CRenderedFont font(loaders, files);
        font.SetCodeMode(mode);
        if (font.Select(scratch.Path(), 128, 16, false, false, false)) continue;
        CFont::SGlyph g;
        for (int code :
             {0x20, 0x21, 0x41, 0x7E, 0xA1, 0x3000, 0x8140, 0x82A0, 0xD7FF, 0xE000, 0xF9FC, 0xFFFF})
            font.GetGlyph(code, g);
    }
    std::remove(file.c_str());
    CRenderedFontFile::ClearRememberedCharsets();
    return 0;
}
