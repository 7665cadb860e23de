#include "shell/game_files.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "core/charset.h"
#include "core/native_path.h"

namespace velmora {

bool ReadGameFile(const std::string& path, std::string& data) {
    std::ifstream in(ToNativePath(path, GetEngineCharset()), std::ios::binary);
    if (!in) return true;
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return in.bad();
}

bool PlainFileExists(const std::string& path) {
    std::FILE* f = std::fopen(ToNativePath(path, GetEngineCharset()).c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

}  // namespace velmora
