// Mounts an archive made of the input bytes and reads every entry.
#include <unistd.h>

#include <string>

#include "files/pack_file.h"

namespace {

using velmora::CPackFile;

bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

void ReadArchive(const std::string& path) {
    CPackFile file;
    // Patch flag set: no patch files are probed for a scratch archive.
    auto archive = file.MountArchive(path, true);
    if (!archive) return;
    char buffer[4096];
    int entries = 0;
    for (const auto& entry : archive->GetEntries()) {
        if (++entries > 256) break;
        if (file.OpenEntry(archive, entry.first)) continue;
        file.Seek(int64_t(entry.second.m_size) / 2, 0);
        file.Seek(-3, 1);
        file.Seek(0, 0);
        while (file.Read(buffer, sizeof(buffer)) > 0) {
        }
        file.Close();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A fresh file per input, removed before returning.
    char name[] = "/tmp/velmora-fuzz-pack-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) return 0;
    const bool written = WriteAll(fd, data, size);
    close(fd);
    if (written) ReadArchive(name);
    CPackFile::ClearCaches();
    unlink(name);
    return 0;
}
