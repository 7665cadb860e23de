// Script engine: parsing a 50 MB script of mixed text, tags and comments
// (goal: 100 MB/s on one core), against a plain scan of the same bytes for
// line feeds; reading its compiled form; and evaluating a typical attribute expression (goal: 2 million
// evaluations per second).
//
// The parse makes about 600 MB of tags, so its figure depends on how fast the
// kernel hands out fresh pages. To see the parser alone, let the allocator
// keep its memory between iterations:
//   GLIBC_TUNABLES=glibc.malloc.trim_threshold=4000000000:glibc.malloc.mmap_threshold=4000000000:glibc.malloc.top_pad=1000000000
//   bench_script
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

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

void BM_ParseScript(benchmark::State& state) {
    const std::string& text = Script();
    size_t tags = 0;
    for (auto _ : state) {
        auto parser = std::make_unique<CVelmoraParser>();
        parser->SetCharset(CHARSET_UTF8);
        parser->SetSource(text);
        parser->Parse();
        tags = parser->Tags().size();
        // Freeing two million tags is not parsing.
        state.PauseTiming();
        parser.reset();
        state.ResumeTiming();
    }
    state.counters["tags"] = static_cast<double>(tags);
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
    const std::string data = WriteCompiledScript(CVelmoraParser::ParseScript(Script(), nullptr));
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

}  // namespace

BENCHMARK_MAIN();
