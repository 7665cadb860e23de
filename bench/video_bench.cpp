// Video: decoding a 1280 x 720 H.264 movie and a 1280 x 720 Theora movie
// through our paths (the FFmpeg decoder behind whole-window movies over the
// file layer, with its thread and frame queue, each picture copied into a
// surface as the engine shows it; the Theora layer source, likewise) against
// bare decode loops over the same files in the same run: FFmpeg's read,
// decode and conversion to the same four-byte pixels, and libtheora's
// decode with the same conversion. Frames per second are the items rate;
// the goal is our time at most 1.15 times the bare loop's.
#include <benchmark/benchmark.h>
#include <ogg/ogg.h>
#include <theora/theoradec.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "files/file.h"
#include "graphics/surface.h"
#include "video/frame_copy.h"
#include "video/movie_decoder.h"
#include "video/theora.h"

namespace {

using namespace velmora;
namespace fs = std::filesystem;

// The two movies, made once by ffmpeg in a scratch directory.
const std::string& Movie(const char* which) {
    // The directory and both movies are made once, on the first call, by one shell command whose
    // two ffmpeg runs are joined with &&. Any failure aborts the process.
    static const std::string dir = [] {
        char name[] = "/tmp/velmora-bench-XXXXXX";
        static std::string d = mkdtemp(name) ? name : "/tmp";
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(d, ec);
        });
        // Both codecs get the same generated test pattern: 3 s at 30 fps, so each movie holds 90
        // frames.
        const std::string source = "-f lavfi -i testsrc2=size=1280x720:rate=30:duration=3 ";
        const std::string make = "ffmpeg -hide_banner -loglevel error -y " + source +
                                 "-c:v libx264 -preset veryfast -pix_fmt yuv420p '" + d + "/movie.mp4' && " +
                                 "ffmpeg -hide_banner -loglevel error -y " + source +
                                 "-c:v libtheora -q:v 7 -pix_fmt yuv420p '" + d + "/movie.ogv'";
        if (std::system(make.c_str()) != 0) std::abort();
        return d;
    }();
    // The paths are built once from the directory. Any argument other than "mp4" returns the
    // Theora file.
    static const std::string mp4 = dir + "/movie.mp4", ogv = dir + "/movie.ogv";
    return std::string(which) == "mp4" ? mp4 : ogv;
}

void BM_FfmpegLoop(benchmark::State& state) {
    Movie("mp4");  // made before the clock runs
    // One BGRA destination buffer, reused for every converted frame.
    std::vector<uint8_t> pixels(1280 * 720 * 4);
    int64_t frames = 0;
    // Each iteration opens, decodes and closes the whole file, so the time includes container
    // parsing and decoder setup.
    for (auto _ : state) {
        AVFormatContext* format = nullptr;
        if (avformat_open_input(&format, Movie("mp4").c_str(), nullptr, nullptr) < 0 ||
            avformat_find_stream_info(format, nullptr) < 0)
            std::abort();
        const AVCodec* codec = nullptr;
        const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        AVCodecContext* context = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(context, format->streams[stream]->codecpar);
        // A thread count of 0 lets FFmpeg choose how many decoding threads to use.
        context->thread_count = 0;
        if (avcodec_open2(context, codec, nullptr) < 0) std::abort();
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        SwsContext* sws = nullptr;
        // Takes every frame the decoder has ready and converts it to BGRA. sws_getCachedContext
        // reuses the scaler while the size and formats stay the same, so it is built once per
        // file.
        auto drain = [&] {
            while (avcodec_receive_frame(context, frame) == 0) {
                sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format),
                                           frame->width, frame->height, AV_PIX_FMT_BGRA, SWS_BILINEAR,
                                           nullptr, nullptr, nullptr);
                uint8_t* dst[4] = {pixels.data()};
                // Destination rows are packed at frame->width × 4 bytes: 5120 bytes for the
                // 1280-pixel movie.
                const int strides[4] = {frame->width * 4};
                sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, strides);
                ++frames;
            }
        };
        while (av_read_frame(format, packet) >= 0) {
            // Only packets of the chosen video stream reach the decoder. Every packet is
            // unreferenced so the next av_read_frame can reuse it.
            if (packet->stream_index == stream) {
                avcodec_send_packet(context, packet);
                drain();
            }
            av_packet_unref(packet);
        }
        // A null packet puts the decoder into draining mode, and the drain that follows collects
        // the frames it was still holding. Without it, the last frames would be missing from the
        // count.
        avcodec_send_packet(context, nullptr);
        drain();
        sws_freeContext(sws);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&context);
        avformat_close_input(&format);
    }
    // frames grows over all iterations, so the items rate is decoded frames per second.
    state.SetItemsProcessed(frames);
}
// Wall-clock time is measured, because the CPU time of the benchmark thread alone would leave out
// work done on other threads.
BENCHMARK(BM_FfmpegLoop)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

void BM_MovieDecoder(benchmark::State& state) {
    Movie("mp4");  // made before the clock runs
    CSurface surface;
    surface.Create(1280, 720, ISurface::PIXEL_BITS_24, 0);
    int64_t frames = 0;
    for (auto _ : state) {
        auto file = std::make_shared<CFile>();
        if (file->OpenNative(Movie("mp4"))) std::abort();
        CMovieDecoder decoder;
        std::string why;
        if (decoder.Open(file, why)) std::abort();
        // Each step is the time of the next frame, so every frame is shown.
        for (int64_t k = 0, ms = 0; !decoder.VideoDone(ms); ++k, ms = (k * 1000 + 29) / 30) {
            // FrameAt can return no frame for a step. Only steps that yield a frame are copied and
            // counted.
            if (const CMovieDecoder::SFrame* frame = decoder.FrameAt(ms, true)) {
                CopyFrameToSurface(surface, frame->pixels.data(), 1280 * 4);
                ++frames;
            }
        }
    }
    state.SetItemsProcessed(frames);
}
BENCHMARK(BM_MovieDecoder)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

void BM_TheoraLoop(benchmark::State& state) {
    Movie("ogv");  // made before the clock runs
    std::vector<uint8_t> pixels(1280 * 720 * 4);
    std::vector<char> data;
    int64_t frames = 0;
    for (auto _ : state) {
        FILE* in = std::fopen(Movie("ogv").c_str(), "rb");
        ogg_sync_state sync;
        ogg_sync_init(&sync);
        ogg_stream_state stream;
        bool haveStream = false;
        th_info info;
        th_comment comment;
        th_setup_info* setup = nullptr;
        th_info_init(&info);
        th_comment_init(&comment);
        th_dec_ctx* decoder = nullptr;
        SwsContext* sws = nullptr;
        ogg_page page;
        ogg_packet packet;
        // Header packets go to th_decode_headerin until it stops returning a positive value. Then
        // the decoder is allocated, and that same packet, the first with video data, falls through
        // to be decoded.
        auto decode = [&](ogg_packet& p) {
            if (!decoder) {
                const int r = th_decode_headerin(&info, &comment, &setup, &p);
                if (r > 0) return;
                decoder = th_decode_alloc(&info, setup);
            }
            if (th_decode_packetin(decoder, &p, nullptr) < 0) return;
            th_ycbcr_buffer planes;
            th_decode_ycbcr_out(decoder, planes);
            const uint8_t* src[3];
            int strides[3];
            // Plane 0 is luma at full size, and planes 1 and 2 are chroma halved in both
            // directions, so for them the picture offset is shifted right by one. For example,
            // pic_x = 16 would start chroma at column 8.
            for (int i = 0; i < 3; ++i) {
                const int shift = i ? 1 : 0;
                strides[i] = planes[i].stride;
                src[i] = planes[i].data + (int(info.pic_y) >> shift) * planes[i].stride +
                         (int(info.pic_x) >> shift);
            }
            // The scaler is told the input is YUV420P, which matches the halved chroma planes
            // above.
            sws = sws_getCachedContext(sws, int(info.pic_width), int(info.pic_height), AV_PIX_FMT_YUV420P,
                                       int(info.pic_width), int(info.pic_height), AV_PIX_FMT_BGRA,
                                       SWS_BILINEAR, nullptr, nullptr, nullptr);
            uint8_t* dst[4] = {pixels.data()};
            const int dstStrides[4] = {int(info.pic_width) * 4};
            sws_scale(sws, src, strides, 0, int(info.pic_height), dst, dstStrides);
            ++frames;
        };
        for (;;) {
            // When no complete page is buffered, up to 64 KiB more of the file is fed to the sync
            // layer. A read of zero bytes means the end of the file and ends the loop.
            if (ogg_sync_pageout(&sync, &page) != 1) {
                char* buffer = ogg_sync_buffer(&sync, 65536);
                const size_t got = std::fread(buffer, 1, 65536, in);
                if (got == 0) break;
                ogg_sync_wrote(&sync, long(got));
                continue;
            }
            // The stream is set up from the first page's serial number, and ogg_stream_pagein
            // rejects any page whose serial number differs.
            if (!haveStream) {
                ogg_stream_init(&stream, ogg_page_serialno(&page));
                haveStream = true;
            }
            ogg_stream_pagein(&stream, &page);
            while (ogg_stream_packetout(&stream, &packet) == 1) decode(packet);
        }
        std::fclose(in);
        sws_freeContext(sws);
        if (decoder) th_decode_free(decoder);
        th_setup_free(setup);
        th_comment_clear(&comment);
        th_info_clear(&info);
        if (haveStream) ogg_stream_clear(&stream);
        ogg_sync_clear(&sync);
    }
    state.SetItemsProcessed(frames);
}
BENCHMARK(BM_TheoraLoop)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

void BM_TheoraLayer(benchmark::State& state) {
    Movie("ogv");  // made before the clock runs
    int64_t frames = 0;
    for (auto _ : state) {
        auto file = std::make_shared<CFile>();
        if (file->OpenNative(Movie("ogv"))) std::abort();
        CTheora theora;
        theora.SetWaitForFrames(true);
        auto surface = std::make_shared<CSurface>();
        if (theora.Open(surface, file, false)) std::abort();
        // Feeds the same rounded-up frame times as the FFmpeg path until the layer stops playing.
        // Each Update that returns true counts as one frame.
        for (uint32_t k = 0; theora.IsPlaying(); ++k)
            if (theora.Update((k * 1000 + 29) / 30)) ++frames;
    }
    state.SetItemsProcessed(frames);
}
BENCHMARK(BM_TheoraLayer)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
