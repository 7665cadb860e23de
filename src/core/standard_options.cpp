/*
 * Answers the standard help and version options by exact match against the arguments and formats
 * usage errors on standard error with exit status 2.
 */
#include "core/standard_options.h"

#include <algorithm>
#include <cstdio>

#include "velmora_version.h"

namespace velmora {

const char* VelmoraVersion() {
    return VELMORA_VERSION;
}

std::optional<int> AnswerStandardOptions(const std::vector<std::string>& args, const std::string& program,
                                         const char* usage) {
    auto given = [&](const char* option) {
        return std::find(args.begin(), args.end(), option) != args.end();
    };
    std::string text;
    // Only whole arguments match, so "--help=x" counts as neither, and help wins when both are
    // given.
    if (given("--help") || given("-h"))
        text = usage;
    else if (given("--version"))
        text = program + " " + VelmoraVersion() + "\n";
    else
        return std::nullopt;
    // A full disk or a closed pipe is a failure, not an answer.
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    // A short write skips fflush and gives 1.
    return written && std::fflush(stdout) == 0 ? 0 : 1;
}

int ReportUsageError(const std::string& program, const std::string& message) {
    std::fprintf(stderr, "%s: %s (see %s --help)\n", program.c_str(), message.c_str(), program.c_str());
    return 2;
}

}  // namespace velmora
