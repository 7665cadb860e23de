/*
 * Holds one game's file settings and caches; SetGameRoot also hands the root to the loose-file
 * resolver, so both resolve relative paths from the same folder.
 */
#include "files/file_system.h"

#include <filesystem>

namespace velmora {

CFileSystem::CFileSystem(int charset, std::string gameRoot) : m_charset(charset) {
    SetGameRoot(std::move(gameRoot));
}

void CFileSystem::SetGameRoot(std::string root) {
    m_gameRoot = std::move(root);
    m_looseFiles.SetRoot(m_gameRoot);
}

std::string CFileSystem::InGameRoot(const std::string& nativePath) const {
    // With root "/games/x", "data/a.png" becomes "/games/x/data/a.png"; a path starting with '/',
    // or any path when the root is empty, comes back unchanged.
    if (m_gameRoot.empty() || (!nativePath.empty() && nativePath[0] == '/')) return nativePath;
    return (std::filesystem::path(m_gameRoot) / nativePath).string();
}

void CFileSystem::SetPathAlias(const std::string& name, const std::string& directory) {
    // A second alias with the same name replaces the first.
    m_aliases[name] = directory;
}

void CFileSystem::RemovePathAlias(const std::string& name) {
    m_aliases.erase(name);
}

void CFileSystem::ClearPathAliases() {
    m_aliases.clear();
}

const std::string* CFileSystem::FindPathAlias(const std::string& name) const {
    auto it = m_aliases.find(name);
    return it == m_aliases.end() ? nullptr : &it->second;
}

void CFileSystem::ClearCaches() {
    m_archives.clear();
    m_missing.clear();
    m_looseFiles.Clear();
}

}  // namespace velmora
