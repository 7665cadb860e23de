#include "video/ffmpeg_library.h"

#include "platform/shared_library.h"

namespace velmora {

namespace {

SFfmpeg g_table;

// The file name the headers we were built with belong to.
std::string Soname(const char* library, int major) {
    return std::string("lib") + library + ".so." + std::to_string(major);
}

// Opens one of the libraries (the object is named after it) and resolves the
// functions of its list.
#define VELMORA_OPEN_FFMPEG(object, NAME, LIST)                           \
    object.OpenOnce(Soname(#object, LIB##NAME##_VERSION_MAJOR), why,      \
                    [](const CSharedLibrary& library, std::string& why) { \
                        SFfmpeg& table = g_table;                         \
                        LIST(VELMORA_RESOLVE_FUNCTION)                    \
                        return false;                                     \
                    })

bool LoadScaler(std::string& why) {
    static CSharedLibrary avutil, swscale;
    return VELMORA_OPEN_FFMPEG(avutil, AVUTIL, VELMORA_AVUTIL_FUNCTIONS) ||
           VELMORA_OPEN_FFMPEG(swscale, SWSCALE, VELMORA_SWSCALE_FUNCTIONS);
}

bool LoadDecoder(std::string& why) {
    static CSharedLibrary swresample, avcodec, avformat;
    return VELMORA_OPEN_FFMPEG(swresample, SWRESAMPLE, VELMORA_SWRESAMPLE_FUNCTIONS) ||
           VELMORA_OPEN_FFMPEG(avcodec, AVCODEC, VELMORA_AVCODEC_FUNCTIONS) ||
           VELMORA_OPEN_FFMPEG(avformat, AVFORMAT, VELMORA_AVFORMAT_FUNCTIONS);
}

#undef VELMORA_OPEN_FFMPEG

}  // namespace

bool LoadFfmpeg(EFfmpegPart part, std::string& why) {
    return LoadScaler(why) || (part == FFMPEG_DECODER && LoadDecoder(why));
}

const SFfmpeg& Ffmpeg() {
    return g_table;
}

}  // namespace velmora
