// Opens the input as a whole-window movie through FFmpeg over the file layer
// and takes its pictures and sound as the engine does, for a bounded time.
#include <memory>
#include <vector>

#include "files/file.h"
#include "scratch_file.h"
#include "video/movie_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    velmora::fuzz::CScratchFile scratch(data, size);
    auto file = std::make_shared<velmora::CFile>();
    if (scratch.Path().empty() || file->OpenNative(scratch.Path())) return 0;
    velmora::CMovieDecoder decoder;
    std::string why;
    if (decoder.Open(file, why)) return 0;
    std::vector<uint8_t> pcm(8820);
    for (int64_t ms = 0; ms < 5000 && !decoder.VideoDone(ms); ms += 40) {
        decoder.FrameAt(ms, true);
        if (decoder.HasAudio()) decoder.ReadAudio(pcm.data(), int(pcm.size()), true, 0);
    }
    return 0;
}
