// The engine's readers open files by path: each fuzz input is written to a
// fresh scratch file that goes again when the object does.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace velmora::fuzz {

class CScratchFile {
public:
    CScratchFile(const uint8_t* data, size_t size) {
        char name[] = "/tmp/velmora-fuzz-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) return;
        m_path = name;
        while (size > 0) {
            const ssize_t n = write(fd, data, size);
            if (n <= 0) {
                m_ok = false;
                break;
            }
            data += n;
            size -= static_cast<size_t>(n);
        }
        close(fd);
    }
    ~CScratchFile() {
        if (!m_path.empty()) std::remove(m_path.c_str());
    }
    CScratchFile(const CScratchFile&) = delete;
    CScratchFile& operator=(const CScratchFile&) = delete;

    // Empty when the file could not be made.
    const std::string& Path() const {
        static const std::string none;
        return m_ok ? m_path : none;
    }

private:
    std::string m_path;
    bool m_ok = true;
};

}  // namespace velmora::fuzz
