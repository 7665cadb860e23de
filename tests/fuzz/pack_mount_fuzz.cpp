// Mounts an archive made of the input bytes and reads every entry.
#include <string>

#include "files/pack_file.h"
#include "scratch_file.h"

namespace {

using velmora::CPackFile;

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
    {
        velmora::fuzz::CScratchFile scratch(data, size);
        // Each file mounts into a file system of its own, gone with it.
        if (!scratch.Path().empty()) ReadArchive(scratch.Path());
    }
    return 0;
}
