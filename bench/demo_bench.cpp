// Whole headless runs of the bundled demo game from its archive, 1280x720 on
// the software renderer: the title, a click, the scene fading in and its first
// page of text appearing character by character (600 frames). Reports frames
// per second and the engine process's peak resident memory; the baseline in
// the same run is the engine on an empty game of the same size.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine_run.h"

namespace {

constexpr int kFrames = 600;

// A game folder of its own, removed at exit: the demo's archive, or an
// empty game of the same size, and the input that clicks past the title.
class CBenchGame {
public:
    explicit CBenchGame(bool demo) {
        char pattern[] = "/tmp/velmora-bench-demo-XXXXXX";
        m_dir = mkdtemp(pattern) ? pattern : "";
        std::error_code ec;
        if (demo)
            std::filesystem::copy_file(DEMO_ARCHIVE, m_dir + "/root.pfs", ec);
        else {
            std::ofstream(m_dir + "/system.ini") << "[WINDOWS]\nWIDTH=1280\nHEIGHT=720\nCHARSET=UTF-8\n";
            std::ofstream(m_dir + "/main.iet") << "[wait time=100000]\n";
        }
        m_ok = !ec;
        std::ofstream(m_dir + "/input.txt") << "100 click 640 360\n";
    }
    ~CBenchGame() {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    bool Ok() const { return m_ok && !m_dir.empty(); }
    const std::string& Dir() const { return m_dir; }

private:
    std::string m_dir;
    bool m_ok = false;
};

// Runs the engine headless over the game; false when it did not exit with 0.
// peakKiB receives the child's peak resident set size.
bool RunEngine(const std::string& game, long& peakKiB) {
    return velmora::bench::RunSilently({VELMORA_PROGRAM, "-game", game, "-headless", "-frames",
                                        std::to_string(kFrames), "-input", game + "/input.txt"},
                                       &peakKiB);
}

void Run(benchmark::State& state, bool demo) {
    CBenchGame game(demo);
    if (!game.Ok()) {
        state.SkipWithError("cannot set up the game folder (is the demo built?)");
        return;
    }
    double seconds = 0;
    long peakKiB = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        long runPeak = 0;
        if (!RunEngine(game.Dir(), runPeak)) {
            state.SkipWithError("the engine did not run the game");
            return;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        peakKiB = std::max(peakKiB, runPeak);
    }
    state.counters["frames_per_second"] = kFrames * static_cast<double>(state.iterations()) / seconds;
    state.counters["peak_rss_MiB"] = peakKiB / 1024.0;
}

void BM_EmptyGame1280x720(benchmark::State& state) {
    Run(state, false);
}
void BM_DemoFirstScene(benchmark::State& state) {
    Run(state, true);
}

BENCHMARK(BM_EmptyGame1280x720)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DemoFirstScene)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
