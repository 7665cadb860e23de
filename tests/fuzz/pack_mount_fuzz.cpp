// Mounts an archive made of the input bytes and reads every entry.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "files/pack_file.h"

namespace {

const std::string& ArchivePath() {
    static const std::string path = [] {
        char name[] = "/tmp/velmora-fuzz-XXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        std::atexit([] { std::remove(ArchivePath().c_str()); });
        return std::string(name);
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using velmora::CPackFile;
    std::FILE* f = std::fopen(ArchivePath().c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    CPackFile::ClearCaches();
    CPackFile file;
    // Patch flag set: no patch files are probed for a scratch archive.
    auto archive = file.MountArchive(ArchivePath(), true);
    if (!archive) return 0;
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
    return 0;
}
