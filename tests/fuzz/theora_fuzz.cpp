// Opens the input as an Ogg Theora movie (its own mask when the input
// is named like one) and plays it headless-style, waiting for every frame,
// for a bounded time; then once more without waiting, looping.
#include <memory>

#include "files/file.h"
#include "graphics/surface.h"
#include "scratch_file.h"
#include "video/theora.h"

namespace {

void Play(const std::string& path, bool wait, bool loop) {
    auto file = std::make_shared<velmora::CFile>();
    if (file->OpenNative(path)) return;
    velmora::CTheora theora;
    theora.SetWaitForFrames(wait);
    auto surface = std::make_shared<velmora::CSurface>();
    if (theora.Open(surface, file, loop)) return;
    for (uint32_t t = 0; t < 3000 && theora.IsPlaying(); t += 40) theora.Update(t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    velmora::fuzz::CScratchFile scratch(data, size);
    if (scratch.Path().empty()) return 0;
    Play(scratch.Path(), true, false);
    Play(scratch.Path(), false, true);
    return 0;
}
