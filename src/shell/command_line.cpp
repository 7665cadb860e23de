/*
 * Turns an argument list into a name-to-value map in one left-to-right pass. An option takes the
 * next argument as its value when that argument does not start with '-'.
 */
#include "shell/command_line.h"

namespace velmora {

std::map<std::string, std::string> ParseCommandLine(const std::vector<std::string>& args) {
    std::map<std::string, std::string> out;
    int positional = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!arg.empty() && arg[0] == '-') {
            std::string value;
            if (i + 1 < args.size() && (args[i + 1].empty() || args[i + 1][0] != '-')) value = args[++i];
            out[arg.substr(1)] = value;
        } else {
            out[std::to_string(positional++)] = arg;
        }
    }
    return out;
}

}  // namespace velmora
