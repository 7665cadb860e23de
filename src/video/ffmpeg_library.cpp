#include "video/ffmpeg_library.h"

#include "platform/shared_library.h"

namespace velmora {

namespace {

SFfmpeg g_table;

// The file name the headers we were built with belong to.
std::string Soname(const char* library, int major) {
    return std::string("lib") + library + ".so." + std::to_string(major);
}

bool LoadScaler(std::string& why) {
    static CSharedLibrary avutil, swscale;
    SFfmpeg& table = g_table;
    return avutil.OpenOnce(Soname("avutil", LIBAVUTIL_VERSION_MAJOR), why,
                           [&table](const CSharedLibrary& library, std::string& why) {
                               VELMORA_AVUTIL_FUNCTIONS(VELMORA_RESOLVE_FUNCTION)
                               return false;
                           }) ||
           swscale.OpenOnce(Soname("swscale", LIBSWSCALE_VERSION_MAJOR), why,
                            [&table](const CSharedLibrary& library, std::string& why) {
                                VELMORA_SWSCALE_FUNCTIONS(VELMORA_RESOLVE_FUNCTION)
                                return false;
                            });
}

bool LoadDecoder(std::string& why) {
    static CSharedLibrary swresample, avcodec, avformat;
    SFfmpeg& table = g_table;
    return swresample.OpenOnce(Soname("swresample", LIBSWRESAMPLE_VERSION_MAJOR), why,
                               [&table](const CSharedLibrary& library, std::string& why) {
                                   VELMORA_SWRESAMPLE_FUNCTIONS(VELMORA_RESOLVE_FUNCTION)
                                   return false;
                               }) ||
           avcodec.OpenOnce(Soname("avcodec", LIBAVCODEC_VERSION_MAJOR), why,
                            [&table](const CSharedLibrary& library, std::string& why) {
                                VELMORA_AVCODEC_FUNCTIONS(VELMORA_RESOLVE_FUNCTION)
                                return false;
                            }) ||
           avformat.OpenOnce(Soname("avformat", LIBAVFORMAT_VERSION_MAJOR), why,
                             [&table](const CSharedLibrary& library, std::string& why) {
                                 VELMORA_AVFORMAT_FUNCTIONS(VELMORA_RESOLVE_FUNCTION)
                                 return false;
                             });
}

}  // namespace

bool LoadFfmpeg(EFfmpegPart part, std::string& why) {
    return LoadScaler(why) || (part == FFMPEG_DECODER && LoadDecoder(why));
}

const SFfmpeg& Ffmpeg() {
    return g_table;
}

}  // namespace velmora
