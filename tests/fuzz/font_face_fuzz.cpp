// Opens the input bytes as a FreeType face from memory, as font files from
// the archives are, and renders a few characters at two sizes.
#include <memory>
#include <string>

#include "text/free_type_font.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmora;
    auto bytes = std::make_shared<const std::string>(reinterpret_cast<const char*>(data), size);
    auto face = CFreeTypeFont::COneFont::Open(bytes);
    if (!face) return 0;
    for (int px : {24, 7}) {
        if (face->SetPixelSize(px)) continue;
        int a, b, c, d;
        face->LineMetrics(face->Baseline(), a, b, c, d);
        face->AverageWidth();
        CFont::SGlyph g;
        for (uint32_t ch : {0x41u, 0x20u, 0x3042u, 0x6F22u, 0u})
            if (face->HasChar(ch)) face->Render(ch, px == 7, px == 7, g);
    }
    return 0;
}
