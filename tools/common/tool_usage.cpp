/*
 * Carries the shared answers of CToolUsage by handing its program name and usage text to the core
 * helpers, so every tool reports help, version and wrong usage in the same way.
 */
#include "tool_usage.h"

#include <cstdio>

#include "core/standard_options.h"

namespace velmora {

std::optional<int> CToolUsage::AnswerStandardOptions(const std::vector<std::string>& args) const {
    return velmora::AnswerStandardOptions(args, m_program, m_usage);
}

std::optional<int> CToolUsage::AnswerStandardOptions(int argc, char** argv) const {
    // Drops argv[0], the program name, so only the real arguments are examined.
    return AnswerStandardOptions(std::vector<std::string>(argv + 1, argv + argc));
}

int CToolUsage::Usage() const {
    std::fputs(m_usage, stderr);
    return 2;
}

int CToolUsage::Usage(const std::string& message) const {
    return ReportUsageError(m_program, message);
}

}  // namespace velmora
