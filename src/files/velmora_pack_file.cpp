#include "files/velmora_pack_file.h"

#include <map>

#include "core/charset.h"

namespace velmora {

namespace {

std::map<std::string, std::string>& Aliases() {
    static std::map<std::string, std::string> aliases;
    return aliases;
}

}  // namespace

std::shared_ptr<CFile> CVelmoraPackFile::Clone(bool copy) const {
    auto file = std::make_shared<CVelmoraPackFile>();
    CloneInto(*file, copy);
    return file;
}

bool CVelmoraPackFile::Open(const std::string& path) {
    if (path.empty() || path[0] != ':') return CPackFile::Open(path);
    Close();
    size_t end = 1;
    while (end < path.size() && path[end] != '\\' && path[end] != '/')
        end += CharLengthAt(m_charset, path, end);
    const std::string name = path.substr(1, end - 1);
    if (name.empty()) return true;
    auto it = Aliases().find(name);
    if (it == Aliases().end()) return true;
    return CPackFile::Open(it->second + path.substr(std::min(end, path.size())));
}

void CVelmoraPackFile::SetPathAlias(const std::string& name, const std::string& directory) {
    Aliases()[name] = directory;
}

void CVelmoraPackFile::RemovePathAlias(const std::string& name) {
    Aliases().erase(name);
}

void CVelmoraPackFile::ClearPathAliases() {
    Aliases().clear();
}

}  // namespace velmora
