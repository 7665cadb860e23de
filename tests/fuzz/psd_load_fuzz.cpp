// Loads the input bytes as a PSD file through the engine's loader.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "files/file.h"
#include "graphics/psd_loader.h"
#include "graphics/surface.h"

namespace {

const std::string& ImagePath() {
    static const std::string path = [] {
        char name[] = "/tmp/velmora-fuzz-XXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        std::atexit([] { std::remove(ImagePath().c_str()); });
        return std::string(name);
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(ImagePath().c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    velmora::CFile file;
    if (file.Open(ImagePath())) return 0;
    velmora::CSurface surface;
    velmora::CPsdLoader loader;
    if (!loader.Load(surface, file)) {
        // Touch every row so that a wrong size shows up under the sanitizers.
        unsigned sum = 0;
        for (int y = 0; y < surface.Height(); ++y)
            for (int x = 0; x < surface.Width() * surface.BytesPerPixel(); ++x) sum += surface.Line(y)[x];
        static volatile unsigned sink;
        sink = sum;
    }
    return 0;
}
