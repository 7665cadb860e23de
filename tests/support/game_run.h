// Runs a small game headless and reads back what it left: the variables
// (-dumpvars), the engine log (-log) and standard error.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace velmora::test {

struct SGameResult {
    int exitCode = -1;
    std::string err;
    std::map<std::string, std::string> vars;
    std::vector<std::string> log;  // lines without their line feeds

    // The variable's value, or "<unset>".
    std::string Var(const std::string& name) const;
    bool LogHas(const std::string& line) const;
};

// Runs velmora -game DIR -headless -frames FRAMES with extra arguments.
SGameResult RunGame(const std::string& gameDir, int frames, const std::vector<std::string>& extra = {});

// The file -shots writes for a frame into -shotdir DIR.
std::string ShotPath(const std::string& dir, int frame);

// Parses the flat {"name":"value",...} object that -dumpvars writes.
bool ParseFlatJson(const std::string& text, std::map<std::string, std::string>& out);

}  // namespace velmora::test
