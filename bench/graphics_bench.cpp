// Software renderer and image loader speed, each against a baseline measured
// in the same run: compositing a 1280 x 720 layer in every mode and layout
// against memcpy of the same bytes, PlaceImage of a rotated and scaled
// 1280 x 720 image, and PNG / JPEG decoding through the engine's loaders
// against a bare libpng / libjpeg loop over the same files.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "files/file.h"
#include "graphics/jpg.h"
#include "graphics/png.h"
#include "graphics/surface.h"
#include "render/soft/blend.h"
#include "render/soft/gdi_renderer.h"
#include "render/soft/layer.h"

namespace velmora {
namespace {

constexpr int kW = 1280, kH = 720;
// 1280 * 720 * 4 = 3,686,400 bytes, one 32-bit frame; used both for buffer sizes and for every
// bytes-processed counter.
constexpr size_t kBytes = size_t(kW) * kH * 4;

// A picture with smooth areas, edges and noise, like a game background.
std::vector<uint8_t> Picture(bool alpha) {
    std::vector<uint8_t> p(kBytes);
    // The fixed seed makes every call draw the same noise, so Picture(true) and Picture(false)
    // differ only in byte 3.
    std::mt19937 random(7);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            uint8_t* px = &p[(size_t(y) * kW + x) * 4];
            const int noise = int(random() % 16);
            px[0] = uint8_t((x / 5 + noise) & 255);
            px[1] = uint8_t((y / 3 + ((x / 64 + y / 64) % 2) * 60 + noise) & 255);
            px[2] = uint8_t(((x + y) / 8 + noise) & 255);
            // Alpha ramps left to right plus a stripe of 0 to 120 per row, wrapping past 255: x =
            // 1279, y = 6 gives 254 + 120 = 374, which wraps to 118.
            px[3] = alpha ? uint8_t((x * 255 / kW + y % 7 * 20) & 255) : 255;
        }
    return p;
}

// This is the floor for the composite figures: one plain copy of a frame. DoNotOptimize and
// ClobberMemory keep the copy from being removed.
void Memcpy(benchmark::State& state) {
    std::vector<uint8_t> src = Picture(false), dst(kBytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), kBytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(Memcpy);

// args: target (0 opaque, 1 alpha), mode 0-4, source (0 opaque, 1 alpha), full opacity.
void Composite(benchmark::State& state) {
    const auto target = EBlendTarget(state.range(0));
    const int mode = int(state.range(1));
    const auto source = EBlendSource(state.range(2));
    const bool full = state.range(3) != 0;
    // The destination carries real alpha only for the alpha target.
    std::vector<uint8_t> src = Picture(true), dst = Picture(target == BLEND_TARGET_ALPHA);
    const std::vector<uint8_t> original = dst;
    SBlendArgs args;
    args.dst = dst.data();
    args.src = src.data();
    args.dstPitch = args.srcPitch = kW * 4;
    args.width = kW;
    args.height = kH;
    // 160 of 255 selects the partial-opacity routines; 255 selects the full ones.
    args.opacity = full ? 255 : 160;
    args.colorKey = 0x102030;
    // The routine is looked up once, outside the timed loop. Each iteration blends onto the
    // previous iteration's result.
    TBlendRoutine routine = GetBlendRoutine(target, mode, source, full);
    for (auto _ : state) {
        routine(args);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
    static const char* modes[] = {"normal", "add", "multiply", "colorkey", "screen"};
    state.SetLabel(std::string(target == BLEND_TARGET_ALPHA ? "alpha target " : "opaque target ") +
                   modes[mode] + (source == BLEND_SOURCE_ALPHA ? " alpha source" : " opaque source") +
                   (full ? " 255" : " partial"));
}
// 2 x 5 x 2 x 2 = 40 runs; full opacity (1) is listed first on the last axis.
BENCHMARK(Composite)->ArgsProduct({{0, 1}, {0, 1, 2, 3, 4}, {0, 1}, {1, 0}});

void PlaceImageRotatedScaled(benchmark::State& state) {
    auto renderer = std::make_shared<CGdiRenderer>();
    renderer->InitializeSize(kW, kH);
    auto image = std::make_shared<CSurface>();
    image->Create(kW, kH, ISurface::PIXEL_BITS_32, 0);
    const std::vector<uint8_t> pixels = Picture(true);
    for (int y = 0; y < kH; ++y) std::memcpy(image->Line(y), &pixels[size_t(y) * kW * 4], size_t(kW) * 4);
    // CreateLayer's result is cast to CLayer to reach the placement members.
    auto layer = std::dynamic_pointer_cast<CLayer>(renderer->CreateLayer());
    layer->SetSurface(image);
    layer->SetAnchorX(kW / 2);
    layer->SetAnchorY(kH / 2);
    // Turned 15 degrees and enlarged 1.2 times about the centre; the image becomes 1536 x 864
    // before turning.
    layer->SetRotate(15);
    layer->SetXScale(1.2f);
    layer->SetYScale(1.2f);
    layer->Draw(CMatrix2D(), 1);  // computes the world matrix
    for (auto _ : state) {
        // Only the placement itself is timed.
        layer->PlaceImage(layer->WorldMatrix(), DIRTY_CONTENT, true);
        benchmark::DoNotOptimize(layer->PlacedImage().get());
    }
    // Destination pixels produced (the whole screen is covered).
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(layer->PlacedImage()->ByteSize()));
}
BENCHMARK(PlaceImageRotatedScaled)->Unit(benchmark::kMillisecond);

// mkstemp makes a unique name; the returned path adds the suffix, and the file at that path is
// written later by the caller.
std::string TempPath(const char* suffix) {
    char name[] = "/tmp/velmora-bench-XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    return std::string(name) + suffix;
}

const std::string& PngFile() {
    // The file is written once on first use and then shared by every iteration and by both PNG
    // benchmarks.
    static const std::string path = [] {
        const std::string p = TempPath(".png");
        CSurface s;
        s.Create(kW, kH, ISurface::PIXEL_BITS_32, 0);
        const std::vector<uint8_t> pixels = Picture(true);
        for (int y = 0; y < kH; ++y) std::memcpy(s.Line(y), &pixels[size_t(y) * kW * 4], size_t(kW) * 4);
        CPng().Save(s, p, 6);
        return p;
    }();
    return path;
}

const std::string& JpegFile() {
    static const std::string path = [] {
        const std::string p = TempPath(".jpg");
        const std::vector<uint8_t> pixels = Picture(false);
        jpeg_compress_struct info;
        jpeg_error_mgr errors;
        info.err = jpeg_std_error(&errors);
        jpeg_create_compress(&info);
        std::FILE* f = std::fopen(p.c_str(), "wb");
        jpeg_stdio_dest(&info, f);
        info.image_width = kW;
        info.image_height = kH;
        info.input_components = 4;
        // 4 input components as BGRX, a libjpeg-turbo colour space, lets rows be handed over
        // straight from the 4-byte buffer; the fourth byte is ignored.
        info.in_color_space = JCS_EXT_BGRX;
        jpeg_set_defaults(&info);
        // Set after jpeg_set_defaults, which would otherwise reset the quality.
        jpeg_set_quality(&info, 90, TRUE);
        jpeg_start_compress(&info, TRUE);
        while (info.next_scanline < info.image_height) {
            JSAMPROW row = const_cast<uint8_t*>(&pixels[size_t(info.next_scanline) * kW * 4]);
            jpeg_write_scanlines(&info, &row, 1);
        }
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
        std::fclose(f);
        return p;
    }();
    return path;
}

// The engine loader opens the file inside the loop, as the bare loop does, so both figures include
// opening it.
void PngEngine(benchmark::State& state) {
    CPng png;
    CSurface surface;
    for (auto _ : state) {
        CFile file;
        file.Open(PngFile());
        if (png.Load(surface, file)) state.SkipWithError("load failed");
    }
    // Throughput counts the 32-bit decoded frame, matching the bare loops, so the pairs compare
    // directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(PngEngine)->Unit(benchmark::kMillisecond);

void PngBare(benchmark::State& state) {
    std::vector<uint8_t> out(kBytes);
    for (auto _ : state) {
        std::FILE* f = std::fopen(PngFile().c_str(), "rb");
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, f);
        png_read_info(png, info);
        // The bare loop asks libpng for BGR byte order; png_read_update_info then applies it
        // before any row is read.
        png_set_bgr(png);
        png_read_update_info(png, info);
        // Each row goes kW * 4 bytes after the previous one in out.
        for (int y = 0; y < kH; ++y) png_read_row(png, &out[size_t(y) * kW * 4], nullptr);
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(PngBare)->Unit(benchmark::kMillisecond);

void JpegEngine(benchmark::State& state) {
    CJpg jpg;
    CSurface surface;
    for (auto _ : state) {
        CFile file;
        file.Open(JpegFile());
        if (jpg.Load(surface, file)) state.SkipWithError("load failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(JpegEngine)->Unit(benchmark::kMillisecond);

void JpegBare(benchmark::State& state) {
    std::vector<uint8_t> out(kBytes);
    for (auto _ : state) {
        std::FILE* f = std::fopen(JpegFile().c_str(), "rb");
        jpeg_decompress_struct info;
        jpeg_error_mgr errors;
        info.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&info);
        jpeg_stdio_src(&info, f);
        jpeg_read_header(&info, TRUE);
        // The output colour space must be chosen between reading the header and starting
        // decompression.
        info.out_color_space = JCS_EXT_BGRX;
        jpeg_start_decompress(&info);
        while (info.output_scanline < info.output_height) {
            // output_scanline advances after each jpeg_read_scanlines call, which picks the next
            // row of out.
            JSAMPROW row = &out[size_t(info.output_scanline) * kW * 4];
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        std::fclose(f);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(JpegBare)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmora

BENCHMARK_MAIN();
