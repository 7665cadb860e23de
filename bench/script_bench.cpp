// Script engine: parsing a 50 MB script of mixed text, tags and comments
// (goal: 100 MB/s on one core), against a plain scan of the same bytes for
// line feeds; reading its compiled form; and evaluating a typical attribute expression (goal: 2 million
// evaluations per second).
//
// The parse makes about 230 MB of tags, so its figure depends on how fast the
// kernel hands out fresh pages (the tags' arena asks for huge pages). To see
// the parser alone, let the allocator keep its memory between iterations:
//   GLIBC_TUNABLES=glibc.malloc.trim_threshold=4000000000:glibc.malloc.mmap_threshold=4000000000:glibc.malloc.top_pad=1000000000
//   bench_script
//
// Every parse figure is also given as a ratio to memcpy of the same bytes,
// and "heap/source" is the memory the parsed tags keep (heap and arena
// chunks), over the source bytes.
//
// bench_script --cold parses a generated 1.7 MB, 20,000-line story script once
// in this fresh process (no warm allocator, no warm caches) and prints the
// rate, its ratio to a memcpy of the same bytes and the heap/source ratio;
// bench_script --story FILE writes that script to FILE (to time
// "velmora-script compile" from outside).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <new>
#include <string>

// Live heap bytes (as the allocator rounds them), for the heap/source ratio.
namespace {
std::atomic<long long> g_liveHeap{0};
}

void* operator new(size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    g_liveHeap.fetch_add(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
    return p;
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"  // operator new above is malloc
void operator delete(void* p) noexcept {
    if (!p) return;
    g_liveHeap.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}
#pragma GCC diagnostic pop
void operator delete(void* p, size_t) noexcept {
    operator delete(p);
}

#include "core/charset.h"
#include "script/compiled_script.h"
#include "script/velmora_parser.h"
#include "script/velmora_variables.h"

namespace {

using namespace velmora;

constexpr size_t kScriptSize = 50u << 20;

const std::string& Script() {
    static const std::string text = [] {
        const char* pieces[] = {
            "\xE3\x80\x8C\xE4\xBB\x8A\xE6\x97\xA5\xE3\x81\xAF\xE3\x81\x84\xE3\x81\x84\xE5\xA4\xA9\xE6\xB0\x97"
            "\xE3\x81\xA0\xE3\x81\xAD\xE3\x80\x8D[r]\n",
            "[lyc id=bg file=\"bg/room 01.png\" x=0 y=0 alpha=255]\n",
            "; a comment line that the parser drops\n",
            "\xE5\xBD\xBC\xE5\xA5\xB3\xE3\x81\xAF\xE7\xAC\x91\xE3\x81\xA3\xE3\x81\x9F\xE3\x80\x82[font "
            "size=28]"
            "\xE5\xA4\xA7\xE3\x81\x8D\xE3\x81\xAA[/font]\xE5\xA3\xB0@\n",
            "[if exp=\"f.count>3\"]\n[lytween id=bg param=alpha from=0 to=255 time=500]\n[else]\n[wait "
            "time=10]\n"
            "[/if]\n",
            "*scene_label\n",
            "    Indented text with spaces // and a trailing comment\n",
            "/* a block\n   comment */[p]\n",
            "[loop exp=\"f.i<10\"]\n[var name=f.i data=$f.i+1]\n[/loop]\n",
        };
        std::string out = "[&linetag allow=0]\n";
        out.reserve(kScriptSize + 256);
        for (size_t i = 0; out.size() < kScriptSize; ++i) out += pieces[(i * 7 + i / 9) % std::size(pieces)];
        return out;
    }();
    return text;
}

// The arena chunks a script took straight from the system: the heap counter
// does not see them.
long long ArenaMapped(const CParsedScript& script) {
    return script.arena ? static_cast<long long>(script.arena->MappedBytes()) : 0;
}

// Pages the kernel has handed this process so far.
long MinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// CPU seconds of this thread: the machine may be busy with other work.
double ThreadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Seconds for one memcpy of text into a fresh buffer: the anchor.
double MemcpySeconds(const std::string& text) {
    std::unique_ptr<char[]> copy(new char[text.size()]);
    std::memset(copy.get(), 0, text.size());
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        std::memcpy(copy.get(), text.data(), text.size());
        benchmark::DoNotOptimize(copy.get());
        best =
            std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

void BM_ParseScript(benchmark::State& state) {
    const std::string& text = Script();
    const double memcpySeconds = MemcpySeconds(text);
    size_t tags = 0;
    long long kept = 0;
    double parseSeconds = 0;
    for (auto _ : state) {
        const long long before = g_liveHeap.load();
        const auto start = std::chrono::steady_clock::now();
        auto script =
            std::make_unique<CParsedScript>(CVelmoraParser::ParseScript(text, nullptr, CHARSET_UTF8));
        parseSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        tags = script->tags.size();
        // Freeing two million tags is not parsing.
        state.PauseTiming();
        kept = g_liveHeap.load() - before + ArenaMapped(*script);
        script.reset();
        state.ResumeTiming();
    }
    state.counters["tags"] = static_cast<double>(tags);
    state.counters["heap/source"] = static_cast<double>(kept) / static_cast<double>(text.size());
    state.counters["memcpy_ratio"] = memcpySeconds * static_cast<double>(state.iterations()) / parseSeconds;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseScript)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Baseline: one pass over the same bytes that only counts line feeds.
void BM_ScanLineFeeds(benchmark::State& state) {
    const std::string& text = Script();
    for (auto _ : state) {
        size_t lines = 0;
        for (const char *p = text.data(), *end = p + text.size();
             (p = static_cast<const char*>(std::memchr(p, '\n', end - p))); ++p)
            ++lines;
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ScanLineFeeds)->Unit(benchmark::kMillisecond);

void BM_ReadCompiledScript(benchmark::State& state) {
    const std::string data =
        WriteCompiledScript(CVelmoraParser::ParseScript(Script(), nullptr, CHARSET_UTF8));
    for (auto _ : state) {
        auto script = std::make_unique<CParsedScript>(ReadCompiledScript(data));
        state.PauseTiming();
        script.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_ReadCompiledScript)->Unit(benchmark::kMillisecond);

void BM_EvaluateExpression(benchmark::State& state) {
    CVelmoraVariables vars;
    vars.SetInt("f.count", 7);
    vars.SetString("f.limit", "12");
    for (int i = 0; i < 1000; ++i) vars.SetInt("f.other" + std::to_string(i), i);
    CVariant result;
    for (auto _ : state) {
        vars.Evaluate("f.count*2+1>=f.limit", result);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_EvaluateExpression);

// The same expression as an attribute, the way the executor expands it.
void BM_ExpandAttribute(benchmark::State& state) {
    CVelmoraVariables vars;
    vars.SetInt("f.count", 7);
    vars.SetString("f.limit", "12");
    const std::string value = "$f.count*2+1>=f.limit";
    for (auto _ : state) benchmark::DoNotOptimize(vars.Expand(value));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ExpandAttribute);

// A story script of about 1.7 MB in 20,000 lines: narration and dialogue with
// ruby-free Japanese and English text, layer and sound tags, labels, jumps,
// comments and if blocks, in the proportions of a real visual novel.
std::string StoryScript() {
    const char* pieces[] = {
        "\xE5\xBD\xBC\xE5\xA5\xB3\xE3\x81\xAF\xE7\xAA\x93\xE3\x81\xAE\xE5\xA4\x96\xE3\x82\x92"
        "\xE8\xA6\x8B\xE3\x81\xA4\xE3\x82\x81\xE3\x81\xA6\xE3\x80\x81\xE5\xB0\x8F\xE3\x81\x95"
        "\xE3\x81\x8F\xE7\xAC\x91\xE3\x81\xA3\xE3\x81\x9F\xE3\x80\x82\xE9\xA2\xA8\xE3\x81\x8C"
        "\xE5\x90\xB9\xE3\x81\x84\xE3\x81\x9F\xE3\x80\x82[r]\n",
        "\"The garden is quiet tonight,\" she said, turning toward the lantern light. [p]\n",
        "[lyc id=chara file=\"chara/girl_smile.png\" x=640 y=0 alpha=255 visible=1]\n",
        "[lytween id=chara param=alpha from=0 to=255 time=400 ease=2] ; fade her in\n",
        "[seplay id=se file=\"se/door_open\" gain=800 loop=0][wait time=300]\n",
        "[trans time=800 rule=\"rule/wipe_left.png\" vague=64][wait trans=1]\n",
        "[if exp=\"f.route==2 && f.trust>3\"][jump file=\"chapter2.iet\" label=*garden][/if]\n",
        "[voice file=\"voice/mio_0123\"]\xE3\x80\x8C\xE3\x81\x8A\xE3\x81\xAF\xE3\x82\x88\xE3\x81\x86"
        "\xE3\x80\x81\xE5\x85\x88\xE8\xBC\xA9\xE3\x80\x82\xE4\xBB\x8A\xE6\x97\xA5\xE3\x82\x82"
        "\xE3\x81\x84\xE3\x81\x84\xE5\xA4\xA9\xE6\xB0\x97\xE3\x81\xA7\xE3\x81\x99\xE3\x81\xAD"
        "\xE3\x80\x8D[/voice][p]\n",
        "// the next scene starts after the bell\n",
        "[var name=f.trust data=$f.trust+1][call file=\"sub.iet\" label=*bell]\n",
        "He closed the old book and set it back on the shelf, careful not to wake her, and listened to the "
        "rain "
        "against the glass for a long while before he spoke again.[r]\n",
    };
    // English lines start with letters: text, not line tags.
    std::string out = "[&linetag allow=0]\n";
    const size_t lines = 20000;
    for (size_t i = 1; i < lines; ++i) {
        if (i % 200 == 0) {
            out += "*scene_" + std::to_string(i / 200) + "\n";
            continue;
        }
        out += pieces[(i * 7 + i / 11) % std::size(pieces)];
    }
    return out;
}

int ColdParse() {
    // Generating the script warms nothing the parser uses but the bytes.
    const std::string text = StoryScript();
    size_t lines = 0;
    for (char c : text) lines += c == '\n';
    const double memcpySeconds = MemcpySeconds(text);
    const long long before = g_liveHeap.load();
    const long faultsBefore = MinorFaults();
    const double start = ThreadSeconds();
    CParsedScript script = CVelmoraParser::ParseScript(text, nullptr, CHARSET_UTF8);
    const double seconds = ThreadSeconds() - start;
    const long faults = MinorFaults() - faultsBefore;
    const long long kept = g_liveHeap.load() - before + ArenaMapped(script);
    const double rate = static_cast<double>(text.size()) / seconds / 1e6;
    const double memcpyRate = static_cast<double>(text.size()) / memcpySeconds / 1e6;
    std::printf(
        "cold parse: %zu bytes, %zu lines, %zu tags in %.2f ms of CPU: %.1f MB/s (memcpy %.0f MB/s, ratio "
        "%.4f); "
        "heap/source %.2f; %ld page faults\n",
        text.size(), lines, script.tags.size(), seconds * 1e3, rate, memcpyRate, rate / memcpyRate,
        static_cast<double>(kept) / static_cast<double>(text.size()), faults);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--cold") == 0) return ColdParse();
    if (argc >= 3 && std::strcmp(argv[1], "--story") == 0) {
        std::ofstream(argv[2], std::ios::binary) << StoryScript();
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
