// --help, -h and --version, answered the same way by the engine and by every
// tool before anything else runs, and the one-line form of a command line
// that cannot be used.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmora {

// The version of the engine and its tools ("0.1.0").
const char* VelmoraVersion();

// When args hold --help or -h, prints usage, or with --version (and no
// help) "PROGRAM VERSION", on standard output; returns the exit status: 0, or
// 1 when standard output could not be written. Nothing when args ask neither.
std::optional<int> AnswerStandardOptions(const std::vector<std::string>& args, const std::string& program,
                                         const char* usage);

// Writes "PROGRAM: MESSAGE (see PROGRAM --help)" on standard error; returns
// the exit status of wrong usage, 2.
int ReportUsageError(const std::string& program, const std::string& message);

}  // namespace velmora
