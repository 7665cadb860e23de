// Loads the input bytes as a PSD file through the engine's loader.
#include "graphics/psd_loader.h"
#include "image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    velmora::CPsdLoader loader;
    velmora::fuzz::LoadImage(loader, data, size);
    return 0;
}
