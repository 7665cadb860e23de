// Writes pack archives of format versions 0-9, the counterpart of CPackFile.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velmora {

class CPackWriter {
public:
    // Progress: bytes of entry data written so far, and the total.
    using ProgressFn = std::function<void(uint64_t done, uint64_t total)>;

    explicit CPackWriter(int version) : m_version(version) {}

    // Adds an entry named with '\' separators, its bytes read from a file
    // (sourcePath is a native path) when the archive is written.
    void AddFile(const std::string& name, const std::string& sourcePath);
    // Adds an entry with the given bytes.
    void AddData(const std::string& name, std::string data);

    // Writes the archive to outputPath; a file already there is replaced only
    // once the new archive is complete. With executable set, the output is a
    // copy of that executable (ELF, or MZ with 0 at offset 28) followed by the
    // archive and a 4-byte trailer giving the archive's start, which the
    // engine reads as the base offset. Returns true on failure; Error() says why.
    bool Write(const std::string& outputPath, const std::string& executable = std::string(),
               const ProgressFn& progress = ProgressFn());
    const std::string& Error() const { return m_error; }

private:
    struct SEntry {
        std::string name;
        std::string sourcePath;
        std::string data;
        bool fromFile = false;
        uint64_t size = 0;
    };

    bool Fail(std::string message);

    int m_version;
    std::vector<SEntry> m_entries;
    std::string m_error;
};

}  // namespace velmora
