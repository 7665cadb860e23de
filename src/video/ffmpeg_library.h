// FFmpeg's libraries, opened with the first movie or video layer instead of
// at start: together they map over a hundred shared objects (every codec and
// hardware back end), which a launch would pay for before the first frame.
// The engine calls FFmpeg only through this table.
#pragma once

#include <string>

#include "platform/shared_library.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

// The functions of each library the engine calls.
#define VELMORA_AVUTIL_FUNCTIONS(X)                                                                  \
    X(av_channel_layout_default)                                                                     \
    X(av_frame_alloc)                                                                                \
    X(av_frame_free)                                                                                 \
    X(av_frame_unref) X(av_free) X(av_freep) X(av_get_pix_fmt_name) X(av_log_set_level) X(av_malloc) \
        X(av_rescale_q) X(av_strdup) X(av_strerror)
#define VELMORA_SWSCALE_FUNCTIONS(X) X(sws_freeContext) X(sws_getCachedContext) X(sws_scale)
#define VELMORA_SWRESAMPLE_FUNCTIONS(X) \
    X(swr_alloc_set_opts2) X(swr_convert) X(swr_free) X(swr_get_out_samples) X(swr_init)
#define VELMORA_AVCODEC_FUNCTIONS(X)                                                       \
    X(av_packet_alloc)                                                                     \
    X(av_packet_free)                                                                      \
    X(avcodec_alloc_context3) X(avcodec_free_context) X(avcodec_get_name) X(avcodec_open2) \
        X(avcodec_parameters_to_context) X(avcodec_receive_frame) X(avcodec_send_packet)
#define VELMORA_AVFORMAT_FUNCTIONS(X)                                                               \
    X(av_find_best_stream)                                                                          \
    X(av_guess_frame_rate)                                                                          \
    X(av_read_frame) X(avformat_alloc_context) X(avformat_close_input) X(avformat_find_stream_info) \
        X(avformat_open_input) X(avio_alloc_context) X(avio_context_free)

namespace velmora {

struct SFfmpeg {
    VELMORA_AVUTIL_FUNCTIONS(VELMORA_FUNCTION_POINTER)
    VELMORA_SWSCALE_FUNCTIONS(VELMORA_FUNCTION_POINTER)
    VELMORA_SWRESAMPLE_FUNCTIONS(VELMORA_FUNCTION_POINTER)
    VELMORA_AVCODEC_FUNCTIONS(VELMORA_FUNCTION_POINTER)
    VELMORA_AVFORMAT_FUNCTIONS(VELMORA_FUNCTION_POINTER)
};

enum EFfmpegPart {
    FFMPEG_SCALER,   // pixel format conversion alone (libavutil, libswscale)
    FFMPEG_DECODER,  // everything a movie file needs
};

// Opens the libraries of part (once a process; a failure is final too).
// True, with why, when one cannot be opened or lacks a function.
bool LoadFfmpeg(EFfmpegPart part, std::string& why);
// The table; a part's functions are set once LoadFfmpeg succeeded for it.
const SFfmpeg& Ffmpeg();

}  // namespace velmora
