// Ogg Vorbis files through the decoder and its file-layer callbacks, from
// the file and from the memory copy.
#include "sound_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    velmora::fuzz::DecodeSound<velmora::CVorbis>(data, size);
    return 0;
}
