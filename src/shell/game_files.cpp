#include "shell/game_files.h"

#include <cstdio>

#include "core/charset.h"
#include "core/native_path.h"
#include "files/velmora_pack_file.h"

namespace velmora {

bool ReadGameFile(const std::string& path, std::string& data) {
    CVelmoraPackFile file;
    return file.Open(path) || file.ReadAll(data);
}

bool PlainFileExists(const std::string& path) {
    std::FILE* f = std::fopen(ToNativePath(path, GetEngineCharset()).c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

}  // namespace velmora
