// Loads the input bytes as a PNG file through the engine's loader.
#include "graphics/png.h"
#include "image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    velmora::CPng loader;
    velmora::fuzz::LoadImage(loader, data, size);
    return 0;
}
