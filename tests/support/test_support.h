// Helpers for tests that touch the file system or run our programs.
#pragma once

#include <string>
#include <vector>

namespace velmora::test {

// A fresh directory under the system's temporary folder, removed with the object.
class CTempDir {
public:
    CTempDir();
    ~CTempDir();
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    const std::string& Path() const { return m_path; }
    // Path of a name inside the directory.
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }
    // Writes a file (creating its directories) and returns its full path.
    std::string Write(const std::string& name, const std::string& data) const;

private:
    std::string m_path;
};

std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

struct SProcessResult {
    int exitCode = -1;  // -1 when the process did not exit normally
    std::string out;
    std::string err;
};

// Runs a program with arguments (no shell), capturing both output streams.
SProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                          const std::string& workingDirectory = std::string());

// Build-tree path of one of our executables ("velmora", "velmora-pack", ...).
std::string BuiltProgram(const std::string& name);
// Source-tree path of a file ("tests/games/basic").
std::string SourcePath(const std::string& relative);

}  // namespace velmora::test
