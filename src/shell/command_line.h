#pragma once

#include <map>
#include <string>
#include <vector>

namespace velmora {

// Splits the program's arguments, as the shell passed them, into the
// ApplicationArguments map. An argument starting with '-' is an option named
// by the rest of it; the next argument is its value unless it is itself an
// option. Other arguments are positional values stored under "0", "1", ...
// A later entry of the same name replaces the earlier one. Only '-' starts an
// option here, so absolute paths ('/...') are values.
std::map<std::string, std::string> ParseCommandLine(const std::vector<std::string>& args);

}  // namespace velmora
