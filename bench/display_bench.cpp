// Whole headless runs of the engine process: a scene of 100 layers, each
// moved by its own endless tween, for 600 frames, against the same scene
// standing still (the baseline of drawing alone); and with half the layers
// turning instead, which draws through the resampling path.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine_run.h"

namespace {

constexpr int kLayers = 100;
constexpr int kFrames = 600;

// A game folder of its own, removed at exit.
class CBenchGame {
public:
    enum EMotion { STILL, MOVING, TURNING };

    explicit CBenchGame(EMotion motion) {
        char pattern[] = "/tmp/velmora-bench-XXXXXX";
        m_dir = mkdtemp(pattern) ? pattern : "";
        std::ofstream(m_dir + "/system.ini") << "[WINDOWS]\nWIDTH=640\nHEIGHT=480\n";
        std::ofstream script(m_dir + "/main.iet");
        script << "[lyc id=0 width=640 height=480 color=203040]\n";
        for (int i = 1; i <= kLayers; ++i) {
            const int x = (i % 10) * 60, y = (i / 10) * 44;
            script << "[lyc id=" << i << " width=48 height=36 color=80" << std::hex
                   << (0x102030 * i & 0xFFFFFF) << std::dec << "]\n[lyprop id=" << i << " left=" << x
                   << " top=" << y << "]\n";
            if (motion != STILL)
                script << "[lytween id=" << i << " param="
                       << (i % 2               ? "left"
                           : motion == TURNING ? "rotate"
                                               : "top")
                       << " from=" << x << " to=" << x + 40 << " time=" << 500 + i * 7
                       << " yoyo=-1 ease=easeinout_sine]\n";
        }
        script << "[flip]\n[wait time=100000]\n";
    }
    ~CBenchGame() {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    const std::string& Dir() const { return m_dir; }

private:
    std::string m_dir;
};

// Runs the engine headless over the game; false when it did not exit with 0.
bool RunEngine(const std::string& game) {
    return velmora::bench::RunSilently(
        {VELMORA_PROGRAM, "-game", game, "-headless", "-frames", std::to_string(kFrames)});
}

void Run(benchmark::State& state, CBenchGame::EMotion motion) {
    CBenchGame game(motion);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!RunEngine(game.Dir())) {
            state.SkipWithError("the engine did not run the game");
            return;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["frames_per_second"] = kFrames * static_cast<double>(state.iterations()) / seconds;
}

void BM_HundredStillLayers(benchmark::State& state) {
    Run(state, CBenchGame::STILL);
}
void BM_HundredTweenedLayers(benchmark::State& state) {
    Run(state, CBenchGame::MOVING);
}
void BM_HundredTweenedLayersTurning(benchmark::State& state) {
    Run(state, CBenchGame::TURNING);
}

BENCHMARK(BM_HundredStillLayers)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HundredTweenedLayers)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HundredTweenedLayersTurning)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
