// File layer: mounting a large archive index, opening files, and reading a
// 64 MiB entry from a scrambled archive against the same bytes as a loose file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "files/file_system.h"
#include "files/pack_writer.h"
#include "files/velmora_pack_file.h"

namespace {

using namespace velmora;
namespace fs = std::filesystem;

constexpr size_t kBigSize = 64u << 20;
constexpr int kMountEntries = 100000;

// A scratch directory (the game root of the benchmarks' files) with the
// archives and the loose file, built once.
const std::string& Scratch() {
    static const std::string dir = [] {
        char name[] = "/tmp/velmora-bench-XXXXXX";
        std::string path = mkdtemp(name) ? name : "/tmp";
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(Scratch(), ec);
        });

        std::string big(kBigSize, '\0');
        uint32_t x = 12345;
        for (auto& c : big) c = char((x = x * 1103515245 + 12345) >> 24);
        std::FILE* f = std::fopen((path + "/big.bin").c_str(), "wb");
        std::fwrite(big.data(), 1, big.size(), f);
        std::fclose(f);
        CPackWriter scrambled(9);
        scrambled.AddFile("packed.bin", path + "/big.bin");
        if (scrambled.Write(path + "/big.pfs")) std::abort();

        for (int version : {4, 8}) {
            CPackWriter many(version);
            char entry[64];
            for (int i = 0; i < kMountEntries; ++i) {
                std::snprintf(entry, sizeof(entry), "image\\chapter%03d\\cg%06d.png", i / 1000, i);
                many.AddData(entry, "0123456789abcdef");
            }
            if (many.Write(path + "/many" + std::to_string(version) + ".pfs")) std::abort();
        }
        return path;
    }();
    return dir;
}

// The files of the scratch game with mainPack as its main archive.
std::shared_ptr<CFileSystem> ScratchFiles(const std::string& mainPack = "root.pfs") {
    auto files = std::make_shared<CFileSystem>(CHARSET_UTF8, Scratch());
    files->SetMainPackPath(mainPack);
    return files;
}

void ReadWhole(const std::shared_ptr<CFileSystem>& files, const std::string& path,
               std::vector<char>& buffer) {
    CVelmoraPackFile file(files);
    if (file.Open(path)) std::abort();
    size_t total = 0, n;
    while ((n = file.Read(buffer.data(), buffer.size())) > 0) total += n;
    if (total != kBigSize) std::abort();
}

void BM_MountArchive100k(benchmark::State& state) {
    const std::string path = Scratch() + "/many" + std::to_string(state.range(0)) + ".pfs";
    for (auto _ : state) {
        CPackFile file;  // a file system of its own: nothing mounted yet
        auto archive = file.MountArchive(path, false);
        if (!archive || archive->GetEntries().size() != kMountEntries) std::abort();
        benchmark::DoNotOptimize(archive);
    }
    state.SetItemsProcessed(state.iterations() * kMountEntries);
    state.SetLabel(state.range(0) == 4 ? "version 4 (layout 1)" : "version 8 (layout 0)");
}
BENCHMARK(BM_MountArchive100k)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

// Opening one file: an archived entry (the loose lookup, exact and ignoring
// case, misses first), against a loose file named exactly and one named in
// another letter case.
void BM_Open(benchmark::State& state) {
    const char* const paths[] = {"image\\chapter005\\cg005000.png", "big.bin", "BIG.Bin"};
    const char* const labels[] = {"archived entry", "loose, exact name", "loose, other letter case"};
    const auto files = ScratchFiles("many8.pfs");
    const std::string path = paths[state.range(0)];
    for (auto _ : state) {
        CVelmoraPackFile file(files);
        if (file.Open(path)) std::abort();
        benchmark::DoNotOptimize(file.GetSize());
    }
    state.SetLabel(labels[state.range(0)]);
}
BENCHMARK(BM_Open)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_ReadLoose64MiB(benchmark::State& state) {
    const auto files = ScratchFiles();
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) ReadWhole(files, "big.bin", buffer);
    state.SetBytesProcessed(state.iterations() * int64_t(kBigSize));
}
BENCHMARK(BM_ReadLoose64MiB)->Unit(benchmark::kMillisecond);

void BM_ReadScrambled64MiB(benchmark::State& state) {
    const auto files = ScratchFiles("big.pfs");
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) ReadWhole(files, "packed.bin", buffer);
    state.SetBytesProcessed(state.iterations() * int64_t(kBigSize));
}
BENCHMARK(BM_ReadScrambled64MiB)->Unit(benchmark::kMillisecond);

// Both reads in every iteration, so the ratio compares like with like.
void BM_ScrambledToLooseRatio(benchmark::State& state) {
    const auto files = ScratchFiles("big.pfs");
    std::vector<char> buffer(1 << 20);
    using Clock = std::chrono::steady_clock;
    double loose = 0, scrambled = 0, fastestLoose = 1e9, fastestScrambled = 1e9;
    for (auto _ : state) {
        auto t0 = Clock::now();
        ReadWhole(files, "big.bin", buffer);
        auto t1 = Clock::now();
        ReadWhole(files, "packed.bin", buffer);
        auto t2 = Clock::now();
        const double l = std::chrono::duration<double>(t1 - t0).count();
        const double s = std::chrono::duration<double>(t2 - t1).count();
        loose += l;
        scrambled += s;
        fastestLoose = std::min(fastestLoose, l);
        fastestScrambled = std::min(fastestScrambled, s);
    }
    const double bytes = double(state.iterations()) * kBigSize;
    state.counters["loose_MiB_s"] = bytes / loose / (1 << 20);
    state.counters["scrambled_MiB_s"] = bytes / scrambled / (1 << 20);
    // Scrambled throughput as a share of loose throughput (goal: >= 0.8),
    // over all iterations and between the fastest of each (which a busy
    // machine disturbs least).
    state.counters["ratio"] = loose / scrambled;
    state.counters["ratio_fastest"] = fastestLoose / fastestScrambled;
}
BENCHMARK(BM_ScrambledToLooseRatio)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
