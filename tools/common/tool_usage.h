// The command-line answers every tool gives alike: --help, -h and --version
// before anything else runs, the whole usage on standard error when it is
// called with nothing to do, and one line naming what is wrong, with the
// hint, for any other wrong usage.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmora {

class CToolUsage {
public:
    // program: the tool's name as typed ("velmora-pack"); usage: its help text.
    constexpr CToolUsage(const char* program, const char* usage) : m_program(program), m_usage(usage) {}

    const char* Program() const { return m_program; }
    // The exit status when args ask for the help or the version (which are
    // then written); nothing when they ask neither.
    std::optional<int> AnswerStandardOptions(const std::vector<std::string>& args) const;
    std::optional<int> AnswerStandardOptions(int argc, char** argv) const;
    // The whole usage on standard error; returns the exit status of wrong usage, 2.
    int Usage() const;
    // "PROGRAM: MESSAGE (see PROGRAM --help)" on standard error; returns 2.
    int Usage(const std::string& message) const;

private:
    const char* m_program;
    const char* m_usage;
};

}  // namespace velmora
