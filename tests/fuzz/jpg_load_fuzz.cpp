// Loads the input bytes as a JPEG file through the engine's loader.
#include "graphics/jpg.h"
#include "image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    velmora::CJpg loader;
    velmora::fuzz::LoadImage(loader, data, size);
    // The same bytes split into a colour and an alpha image.
    const size_t half = size / 2;
    velmora::CSurface withAlpha;
    loader.Decode(withAlpha, data, half, data + half, size - half);
    return 0;
}
