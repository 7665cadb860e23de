/*
 * These helpers run the built velmora program as a child process, headless and for a set number of
 * frames, and collect its exit code, its standard error, its variables and its log. The variables
 * are dumped as a flat JSON object of strings to a temporary folder and read back with a small
 * hand-written parser. Log lines are kept one per entry, and any line reporting an undeclared tag
 * attribute also fails the current test. ShotPath gives the PNG name used for one frame's
 * screenshot.
 */
#include "support/game_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "support/test_support.h"

namespace velmora::test {

std::string SGameResult::Var(const std::string& name) const {
    auto it = vars.find(name);
    // A missing variable shows as "<unset>", so it never compares equal to an empty value.
    return it == vars.end() ? "<unset>" : it->second;
}

bool SGameResult::LogHas(const std::string& line) const {
    return std::find(log.begin(), log.end(), line) != log.end();
}

SGameResult RunGame(const std::string& gameDir, int frames, const std::vector<std::string>& extra) {
    // The temporary folder lasts only for this call; both output files are read before it goes.
    CTempDir out;
    std::vector<std::string> args = {
        "-game",     gameDir,           "-headless", "-frames",      std::to_string(frames),
        "-dumpvars", out / "vars.json", "-log",      out / "log.txt"};
    // Extra arguments come after the defaults.
    args.insert(args.end(), extra.begin(), extra.end());
    // A game of the source tree saves (its exit save at least) into a
    // folder of the run, never beside its scripts.
    if (gameDir.starts_with(SourcePath("")) &&
        std::find(extra.begin(), extra.end(), "-savedir") == extra.end())
        args.insert(args.end(), {"-savedir", out / "save"});
    // Every game the tests run also checks that each attribute a tag's
    // handler reads is declared in its table.
    setenv("VELMORA_CHECK_ATTRIBUTES", "1", 0);
    SProcessResult run = RunProcess(BuiltProgram("velmora"), args);
    SGameResult result;
    result.exitCode = run.exitCode;
    result.err = run.err;
    // A parse failure or a missing file is not reported here; it just leaves vars empty or partly
    // filled.
    ParseFlatJson(ReadFile(out / "vars.json"), result.vars);
    std::istringstream log(ReadFile(out / "log.txt"));
    // getline drops each line feed, so LogHas compares whole lines without them.
    for (std::string line; std::getline(log, line);) {
        if (line.find("which the tag's table does not declare") != std::string::npos)
            ADD_FAILURE() << gameDir << ": " << line;
        result.log.push_back(line);
    }
    return result;
}

std::string ShotPath(const std::string& dir, int frame) {
    char name[32];
    // Frame 7 gives "/frame-00007.png". dir is expected without a trailing slash.
    std::snprintf(name, sizeof name, "/frame-%05d.png", frame);
    return dir + name;
}

namespace {

// On entry i must be at the opening quote; on success it is left just past the closing quote. It
// returns false if the text ends before the string closes.
bool ReadJsonString(const std::string& text, size_t& i, std::string& out) {
    if (i >= text.size() || text[i] != '"') return false;
    ++i;
    out.clear();
    while (i < text.size() && text[i] != '"') {
        char c = text[i++];
        if (c != '\\') {
            out += c;
            continue;
        }
        if (i >= text.size()) return false;
        char e = text[i++];
        switch (e) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'u': {
                if (i + 4 > text.size()) return false;
                unsigned v = std::stoul(text.substr(i, 4), nullptr, 16);
                i += 4;
                if (v < 0x80) {
                    out += static_cast<char>(v);
                } else if (v < 0x800) {
                    out += static_cast<char>(0xC0 | (v >> 6));
                    out += static_cast<char>(0x80 | (v & 0x3F));
                } else {
                    out += static_cast<char>(0xE0 | (v >> 12));
                    out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
                    out += static_cast<char>(0x80 | (v & 0x3F));
                }
                break;
            }
            default:
                out += e;
        }
    }
    if (i >= text.size()) return false;
    ++i;
    return true;
}

void SkipSpace(const std::string& text, size_t& i) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\n' || text[i] == '\r' || text[i] == '\t')) ++i;
}

}  // namespace

// Only string values are accepted. A repeated key keeps its last value, and out is added to rather
// than cleared. Parsing ends at the closing brace, and whatever follows it is not checked.
bool ParseFlatJson(const std::string& text, std::map<std::string, std::string>& out) {
    size_t i = 0;
    SkipSpace(text, i);
    if (i >= text.size() || text[i++] != '{') return false;
    SkipSpace(text, i);
    if (i < text.size() && text[i] == '}') return true;
    while (true) {
        std::string key, value;
        SkipSpace(text, i);
        if (!ReadJsonString(text, i, key)) return false;
        SkipSpace(text, i);
        if (i >= text.size() || text[i++] != ':') return false;
        SkipSpace(text, i);
        if (!ReadJsonString(text, i, value)) return false;
        out[key] = value;
        SkipSpace(text, i);
        if (i < text.size() && text[i] == ',') {
            ++i;
            continue;
        }
        return i < text.size() && text[i] == '}';
    }
}

}  // namespace velmora::test
