// Game cases written as data. Every tests/games/GAME/expect and
// tests/games/GAME/RUN.expect file is one headless run of GAME, from a fresh
// copy of its folder, and what the run must leave. One directive a line;
// blank lines and lines starting with '#' are skipped:
//
//   frames N                 frames to run (required)
//   args ARG...              further command-line arguments
//   input FRAME EVENT ARGS   a line of the -input replay file
//   exit N                   the exit code (0 when not given)
//   var NAME = VALUE         the variable's value (everything after "= ", may be empty)
//   var NAME unset           the variable does not exist
//   var NAME ~ REGEX         the whole value matches the ECMAScript expression
//   log LINE                 a line of the -log output, exactly (everything after "log ")
//   nolog LINE               a line the -log output must not have
//   shot FRAME GOLDEN        the frame's shot equals tests/games/golden/GOLDEN
//   pixel FRAME X Y RRGGBB   the colour of one pixel of the frame's shot
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/golden.h"
#include "support/test_support.h"

namespace velmora {
namespace {

// A check of what a run left: its result and the folder of its shots.
struct SCheck {
    int line;
    std::string text;
    std::function<void(const test::SGameResult&, const std::string&)> check;
};

struct SGameCase {
    int frames = 0;
    int exitCode = 0;
    std::vector<std::string> args;
    std::string input;
    std::set<int> shots;
    std::vector<SCheck> checks;
};

std::string JoinedLog(const test::SGameResult& run) {
    std::string joined;
    for (const std::string& line : run.log) joined += "\n  " + line;
    return joined;
}

// Parses the rest of a var line into its check; false when it is not one.
bool VarCheck(std::istringstream& in, SCheck& out) {
    std::string name, op, value;
    in >> name >> op;
    if (in.get() == ' ') std::getline(in, value);
    if (op == "=") {
        out.check = [=](const test::SGameResult& run, const std::string&) {
            EXPECT_EQ(run.Var(name), value) << name;
        };
    } else if (op == "unset" && value.empty()) {
        out.check = [=](const test::SGameResult& run, const std::string&) {
            EXPECT_FALSE(run.vars.count(name)) << name << " = " << run.Var(name);
        };
    } else if (op == "~") {
        std::regex pattern;
        try {
            pattern.assign(value);
        } catch (const std::regex_error&) {
            return false;
        }
        out.check = [=](const test::SGameResult& run, const std::string&) {
            EXPECT_TRUE(run.vars.count(name) && std::regex_match(run.Var(name), pattern))
                << name << " = " << run.Var(name);
        };
    }
    return !name.empty() && out.check;
}

// Parses an expect file, failing the test at any line it does not understand.
SGameCase ReadCase(const std::string& path) {
    SGameCase game;
    std::ifstream file(path);
    EXPECT_TRUE(file) << "cannot read " << path;
    int number = 0;
    for (std::string text; std::getline(file, text);) {
        ++number;
        if (text.empty() || text[0] == '#') continue;
        const size_t space = text.find(' ');
        const std::string directive = text.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : text.substr(space + 1);
        std::istringstream in(rest);
        SCheck check{number, text, nullptr};
        int frame = 0, x = 0, y = 0;
        uint32_t colour = 0;
        std::string golden;
        bool understood = true;
        if (directive == "frames") {
            understood = in >> game.frames && game.frames > 0;
        } else if (directive == "exit") {
            understood = bool(in >> game.exitCode);
        } else if (directive == "args") {
            for (std::string arg; in >> arg;) game.args.push_back(arg);
        } else if (directive == "input") {
            game.input += rest + "\n";
        } else if (directive == "var") {
            understood = VarCheck(in, check);
        } else if (directive == "log" || directive == "nolog") {
            const bool wanted = directive == "log";
            check.check = [=](const test::SGameResult& run, const std::string&) {
                EXPECT_EQ(run.LogHas(rest), wanted) << "the log:" << JoinedLog(run);
            };
        } else if (directive == "shot" && in >> frame >> golden) {
            game.shots.insert(frame);
            check.check = [=](const test::SGameResult&, const std::string& shots) {
                test::CompareShotWithGolden(test::ShotPath(shots, frame),
                                            test::SourcePath("tests/games/golden/" + golden));
            };
        } else if (directive == "pixel" && in >> frame >> x >> y >> std::hex >> colour) {
            game.shots.insert(frame);
            check.check = [=](const test::SGameResult&, const std::string& shots) {
                const uint32_t actual = test::ShotPixel(shots, frame, x, y);
                EXPECT_EQ(actual, colour) << std::hex << std::uppercase << actual << " instead of " << colour;
            };
        } else {
            understood = false;
        }
        if (!understood) ADD_FAILURE_AT(path.c_str(), number) << "not understood: " << text;
        if (check.check) game.checks.push_back(std::move(check));
    }
    return game;
}

class GameCase : public ::testing::TestWithParam<std::string> {};

TEST_P(GameCase, Expect) {
    const std::string path = test::SourcePath("tests/games/" + GetParam());
    const SGameCase game = ReadCase(path);
    ASSERT_GT(game.frames, 0) << path << " needs a frames line";
    test::CTempDir copy, out;
    // The copy keeps whatever the game writes (saves, shots) out of the source tree.
    std::filesystem::copy(std::filesystem::path(path).parent_path(), copy.Path(),
                          std::filesystem::copy_options::recursive);
    std::vector<std::string> args = game.args;
    if (!game.input.empty()) args.insert(args.end(), {"-input", out.Write("input.txt", game.input)});
    if (!game.shots.empty()) {
        std::string frames;
        for (int frame : game.shots) frames += (frames.empty() ? "" : ",") + std::to_string(frame);
        args.insert(args.end(), {"-shots", frames, "-shotdir", out.Path()});
    }
    const test::SGameResult run = test::RunGame(copy.Path(), game.frames, args);
    EXPECT_EQ(run.exitCode, game.exitCode) << run.err;
    for (const SCheck& check : game.checks) {
        const ::testing::ScopedTrace trace(path.c_str(), check.line, check.text);
        check.check(run, out.Path());
    }
}

// "messages/overflow.expect" is named messages_overflow, "flow/expect" flow.
std::string CaseName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    for (const char* suffix : {"/expect", ".expect"})
        if (name.ends_with(suffix)) name.resize(name.size() - std::strlen(suffix));
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

std::vector<std::string> Cases() {
    std::vector<std::string> cases;
    std::istringstream list(GAME_CASES);
    for (std::string path; std::getline(list, path, ',');) cases.push_back(path);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Games, GameCase, ::testing::ValuesIn(Cases()), CaseName);

}  // namespace
}  // namespace velmora
