#include "video/ffmpeg_library.h"

#include <mutex>

#include "platform/shared_library.h"

namespace velmora {

namespace {

// The file names the headers we were built with belong to.
std::string Soname(const char* library, int major) {
    return std::string("lib") + library + ".so." + std::to_string(major);
}

struct SLoadState {
    bool tried = false;
    bool failed = false;
    std::string why;
};

struct SLibraries {
    std::mutex mutex;
    SFfmpeg table;
    CSharedLibrary avutil, swscale, swresample, avcodec, avformat;
    SLoadState scaler, decoder;
};

SLibraries& Libraries() {
    static SLibraries libraries;
    return libraries;
}

#define VELMORA_FFMPEG_RESOLVE(name) \
    if (library.Resolve(table.name, #name, why)) return true;

bool LoadAvutil(CSharedLibrary& library, SFfmpeg& table, std::string& why) {
    if (library.Open(Soname("avutil", LIBAVUTIL_VERSION_MAJOR), why)) return true;
    VELMORA_AVUTIL_FUNCTIONS(VELMORA_FFMPEG_RESOLVE)
    return false;
}

bool LoadSwscale(CSharedLibrary& library, SFfmpeg& table, std::string& why) {
    if (library.Open(Soname("swscale", LIBSWSCALE_VERSION_MAJOR), why)) return true;
    VELMORA_SWSCALE_FUNCTIONS(VELMORA_FFMPEG_RESOLVE)
    return false;
}

bool LoadSwresample(CSharedLibrary& library, SFfmpeg& table, std::string& why) {
    if (library.Open(Soname("swresample", LIBSWRESAMPLE_VERSION_MAJOR), why)) return true;
    VELMORA_SWRESAMPLE_FUNCTIONS(VELMORA_FFMPEG_RESOLVE)
    return false;
}

bool LoadAvcodec(CSharedLibrary& library, SFfmpeg& table, std::string& why) {
    if (library.Open(Soname("avcodec", LIBAVCODEC_VERSION_MAJOR), why)) return true;
    VELMORA_AVCODEC_FUNCTIONS(VELMORA_FFMPEG_RESOLVE)
    return false;
}

bool LoadAvformat(CSharedLibrary& library, SFfmpeg& table, std::string& why) {
    if (library.Open(Soname("avformat", LIBAVFORMAT_VERSION_MAJOR), why)) return true;
    VELMORA_AVFORMAT_FUNCTIONS(VELMORA_FFMPEG_RESOLVE)
    return false;
}

#undef VELMORA_FFMPEG_RESOLVE

// Runs load once and remembers its answer.
template <typename TLoad>
bool LoadOnce(SLoadState& state, std::string& why, TLoad load) {
    if (!state.tried) {
        state.tried = true;
        state.failed = load(state.why);
    }
    if (state.failed) why = state.why;
    return state.failed;
}

}  // namespace

bool LoadFfmpeg(EFfmpegPart part, std::string& why) {
    SLibraries& l = Libraries();
    std::lock_guard<std::mutex> lock(l.mutex);
    if (LoadOnce(l.scaler, why, [&l](std::string& problem) {
            return LoadAvutil(l.avutil, l.table, problem) || LoadSwscale(l.swscale, l.table, problem);
        }))
        return true;
    if (part == FFMPEG_SCALER) return false;
    return LoadOnce(l.decoder, why, [&l](std::string& problem) {
        return LoadSwresample(l.swresample, l.table, problem) || LoadAvcodec(l.avcodec, l.table, problem) ||
               LoadAvformat(l.avformat, l.table, problem);
    });
}

const SFfmpeg& Ffmpeg() {
    return Libraries().table;
}

}  // namespace velmora
