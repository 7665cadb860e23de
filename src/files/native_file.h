// Files named by the system's own paths (command-line arguments, the tools'
// inputs and outputs): reads that say why they failed, and writes that never
// leave a half-written file in place of an earlier one.
#pragma once

#include <cstdio>
#include <string>

namespace velmora {

// Why nativePath cannot be read as a regular file (the system's reason, such
// as "No such file or directory" or "Is a directory"); empty when it can.
std::string NativeReadProblem(const std::string& nativePath);

// Opens a regular file for binary reading without blocking on a pipe or a
// device named in its place; null with why when it is not one.
std::FILE* OpenNativeRegular(const std::string& nativePath, std::string& why);

// Reads a whole regular file; true on failure, with why.
bool ReadNativeFile(const std::string& nativePath, std::string& data, std::string& why);

// Writes under a temporary name beside the destination; Commit renames it over
// the destination. Until then, and after any failure, whatever the destination
// held stays as it was; an uncommitted temporary file is removed.
class CReplacingFile {
public:
    CReplacingFile() = default;
    ~CReplacingFile();
    CReplacingFile(const CReplacingFile&) = delete;
    CReplacingFile& operator=(const CReplacingFile&) = delete;

    // True on failure, with why.
    bool Open(const std::string& nativePath, std::string& why);
    std::FILE* Handle() const { return m_file; }
    // Flushes and closes the temporary file and renames it to the
    // destination; true on failure, with why.
    bool Commit(std::string& why);

private:
    void Discard();

    std::string m_path;
    std::string m_temporary;
    std::FILE* m_file = nullptr;
};

// Writes a whole file through CReplacingFile; true on failure, with why.
bool WriteNativeFile(const std::string& nativePath, const std::string& data, std::string& why);

}  // namespace velmora
