// RIFF WAVE files through the WAVE decoder: a file is refused or every byte
// of its data is read, then read again after a rewind.
#include "sound_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    velmora::fuzz::DecodeSound<velmora::CWave>(data, size);
    return 0;
}
