// How the shell reads game files (system.ini, the boot script) and probes
// plain files during start-up.
#pragma once

#include <string>

namespace velmora {

// Reads a whole game file; returns true on failure.
bool ReadGameFile(const std::string& path, std::string& data);

// True when path opens as a plain file (no archive lookup).
bool PlainFileExists(const std::string& path);

}  // namespace velmora
