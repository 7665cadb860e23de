/*
 * Replaces a leading ":name", read up to the first '\' or '/', with the directory the file system
 * aliases it to; other paths open as CPackFile does.
 */
#include "files/velmora_pack_file.h"

#include "core/charset.h"
#include "files/file_system.h"

namespace velmora {

std::shared_ptr<CFile> CVelmoraPackFile::Clone(bool copy) const {
    auto file = std::make_shared<CVelmoraPackFile>(m_files);
    CloneInto(*file, copy);
    return file;
}

bool CVelmoraPackFile::Open(const std::string& path) {
    if (path.empty() || path[0] != ':') return CPackFile::Open(path);
    Close();
    size_t end = 1;
    // Steps by whole characters of m_charset, so only a separator that starts a character ends the
    // name.
    while (end < path.size() && path[end] != '\\' && path[end] != '/')
        end += CharLengthAt(m_charset, path, end);
    const std::string name = path.substr(1, end - 1);
    if (name.empty()) return true;
    const std::string* directory = m_files->FindPathAlias(name);
    if (!directory) return true;
    return CPackFile::Open(*directory + path.substr(std::min(end, path.size())));
}

}  // namespace velmora
