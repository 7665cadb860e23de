// Opens the input as an .mja movie and plays it through, looping: every
// frame is read and decoded once (bounded, as an index may list many).
#include <algorithm>
#include <memory>

#include "files/file.h"
#include "graphics/surface.h"
#include "scratch_file.h"
#include "video/mja.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    velmora::fuzz::CScratchFile scratch(data, size);
    auto file = std::make_shared<velmora::CFile>();
    if (scratch.Path().empty() || file->OpenNative(scratch.Path())) return 0;
    velmora::CMja mja;
    auto surface = std::make_shared<velmora::CSurface>();
    if (mja.Open(surface, file, true)) return 0;
    const size_t frames = std::min<size_t>(mja.Index().Frames().size(), 64);
    const uint32_t rate = mja.Index().FrameRate();
    for (size_t i = 0; i <= frames; ++i) mja.Update(uint32_t(i * 1000 / rate));
    return 0;
}
