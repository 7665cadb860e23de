// What the sound-decoder fuzz targets share: the input opened through the
// file layer, its PCM read to the end (bounded, as a lying length may claim
// hours), rewound and read again, then the same from memory.
#pragma once

#include <memory>
#include <vector>

#include "files/file.h"
#include "scratch_file.h"
#include "sound/vorbis.h"
#include "sound/wave.h"

namespace velmora::fuzz {

constexpr int kMaxPcmBytes = 4 << 20;

inline void ReadSome(ISound& sound) {
    std::vector<uint8_t> pcm(65536);
    unsigned sum = 0;
    for (int total = 0; total < kMaxPcmBytes;) {
        const int got = sound.Read(pcm.data(), int(pcm.size()));
        if (got <= 0) break;
        for (int i = 0; i < got; ++i) sum += pcm[size_t(i)];
        total += got;
    }
    static volatile unsigned sink;
    sink = sink + sum;
}

template <class TSound>
void DecodeSound(const uint8_t* data, size_t size) {
    CScratchFile scratch(data, size);
    if (scratch.Path().empty()) return;
    auto file = std::make_shared<CFile>();
    if (file->OpenNative(scratch.Path())) return;
    TSound sound;
    if (sound.Open(file)) return;
    (void)sound.GetDataBytes();
    ReadSome(sound);
    sound.Rewind();
    ReadSome(sound);
    sound.LoadToMemory();
    ReadSome(sound);
}

}  // namespace velmora::fuzz
