// How the shell reads game files (system.ini, the boot script) and probes
// plain files during start-up.
#pragma once

#include <memory>
#include <string>

namespace velmora {

class CFileSystem;

// Reads a whole game file; returns true on failure. why is empty when the file
// is nowhere (loose or archived), else it says why the file could not be read.
bool ReadGameFile(const std::shared_ptr<CFileSystem>& files, const std::string& path, std::string& data,
                  std::string& why);

// True when path, a system path (the executable's, the archives'), opens as
// a regular plain file (no archive lookup).
bool PlainFileExists(const std::string& path);

// Why the boot script boot did not load, for the author (the file and the
// reason): a missing script, one that cannot be read, or a main pack archive
// that is damaged. Empty when nothing is known.
std::string DescribeBootFailure(const std::shared_ptr<CFileSystem>& files, const std::string& boot,
                                const std::string& exePath);

}  // namespace velmora
