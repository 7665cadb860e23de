// Sound: decoding a three-minute Ogg Vorbis file through our loader (file
// layer callbacks, one-second reads as a streaming voice makes them) against
// a bare vorbisfile loop over the same file; and the mixer's cost for one
// second of output with 32 looping voices.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "files/file.h"
#include "sound/mixer.h"
#include "sound/vorbis.h"

namespace {

using namespace velmora;
namespace fs = std::filesystem;

// A scratch directory with the music, made once by sox and oggenc.
const std::string& Music() {
    static const std::string path = [] {
        char name[] = "/tmp/velmora-bench-XXXXXX";
        static std::string dir = mkdtemp(name) ? name : "/tmp";
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(dir, ec);
        });
        const std::string wav = dir + "/music.wav", ogg = dir + "/music.ogg";
        const std::string make = "sox -n -r 44100 -c 2 -b 16 '" + wav +
                                 "' synth 180 sine 220-880 pinknoise gain -6 && oggenc -Q -q 5 -o '" + ogg +
                                 "' '" + wav + "'";
        if (std::system(make.c_str()) != 0) std::abort();
        return ogg;
    }();
    return path;
}

constexpr int kReadBytes = 176400;  // one second of the streaming half

void BM_VorbisfileLoop(benchmark::State& state) {
    std::vector<char> pcm(kReadBytes);
    int64_t bytes = 0;
    for (auto _ : state) {
        OggVorbis_File vf;
        if (ov_fopen(Music().c_str(), &vf) != 0) std::abort();
        int link = 0;
        for (long got; (got = ov_read(&vf, pcm.data(), kReadBytes, 0, 2, 1, &link)) != 0;)
            if (got > 0) bytes += got;
        ov_clear(&vf);
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_VorbisfileLoop)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_VorbisLoader(benchmark::State& state) {
    std::vector<uint8_t> pcm(kReadBytes);
    int64_t bytes = 0;
    for (auto _ : state) {
        auto file = std::make_shared<CFile>();
        if (file->OpenNative(Music())) std::abort();
        CVorbis vorbis;
        if (vorbis.Open(file)) std::abort();
        for (int got; (got = vorbis.Read(pcm.data(), kReadBytes)) > 0;) bytes += got;
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_VorbisLoader)->Unit(benchmark::kMillisecond)->MinTime(3);

// One second of output (44100 frames) from 32 looping voices of mixed
// formats: half at the output rate, half resampled, some 8-bit or mono,
// with volume and pan set.
void BM_Mix32LoopingVoices(benchmark::State& state) {
    auto mixer = std::make_shared<CMixer>();
    std::vector<std::shared_ptr<CSoundBuffer>> voices;
    for (int i = 0; i < 32; ++i) {
        SPcmFormat format;
        format.channels = i % 4 == 3 ? 1 : 2;
        format.bitsPerSample = i % 8 == 7 ? 8 : 16;
        format.sampleRate = i % 2 ? 22050 : 44100;
        auto buffer = mixer->CreateBuffer(format, uint32_t(format.BlockAlign() * format.sampleRate));
        uint8_t* data = buffer->Lock(0, buffer->Size());
        for (uint32_t b = 0; b < buffer->Size(); ++b) data[b] = uint8_t(b * 7 + i);
        buffer->Unlock();
        buffer->SetVolume(-600 * (i % 3));
        buffer->SetPan(-3000 + 200 * i);
        buffer->Play(true);
        voices.push_back(buffer);
    }
    std::vector<int16_t> out(44100 * 2);
    for (auto _ : state) {
        mixer->Render(out.data(), 44100);
        benchmark::DoNotOptimize(out.data());
    }
    // The share of one core that one second of audio costs.
    state.counters["core_percent"] = benchmark::Counter(
        double(state.iterations()) / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Mix32LoopingVoices)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
