// What the file opens of one game share: the charset its engine paths are
// in, the game root that relative paths start from, the main archive, the
// mounted archives with the paths known to be missing, the loose-file
// listings and the path aliases. The engine holds one, so two games in one
// process keep apart and nothing depends on the working directory.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/charset.h"
#include "files/loose_file_resolver.h"
#include "files/pack_file.h"

namespace velmora {

class CFileSystem {
public:
    // gameRoot: a system folder; empty leaves relative paths to the working
    // directory (the tools, which take paths as the user typed them).
    explicit CFileSystem(int charset = CHARSET_UTF8, std::string gameRoot = std::string());
    CFileSystem(const CFileSystem&) = delete;
    CFileSystem& operator=(const CFileSystem&) = delete;

    // The charset of engine paths and of the text read through them.
    int Charset() const { return m_charset; }
    void SetCharset(int charset) { m_charset = charset; }

    const std::string& GameRoot() const { return m_gameRoot; }
    void SetGameRoot(std::string root);
    // A relative system path placed in the game root; others as they are.
    std::string InGameRoot(const std::string& nativePath) const;

    // The archive mounted first by every pack-aware open: "root.pfs" in the
    // game root until start-up names one (a system path, UTF-8 whatever the
    // charset).
    const std::string& MainPackPath() const { return m_mainPackPath; }
    void SetMainPackPath(std::string path) { m_mainPackPath = std::move(path); }

    // ":name\rest" opens "<directory>\rest" (the table is filled from Lua).
    void SetPathAlias(const std::string& name, const std::string& directory);
    void RemovePathAlias(const std::string& name);
    void ClearPathAliases();
    // The directory of an alias, or nullptr.
    const std::string* FindPathAlias(const std::string& name) const;

    // Archives mounted once per path, with their patches.
    std::unordered_map<std::string, std::shared_ptr<CPackFile::CArchive>>& Archives() { return m_archives; }
    // Paths (under their base folder) found in no archive.
    std::unordered_set<std::string>& MissingPaths() { return m_missing; }
    CLooseFileResolver& LooseFiles() { return m_looseFiles; }
    // Empties the archive registry, the missing paths and the loose-file
    // listings; the next open mounts again. Open files keep their archives.
    void ClearCaches();

private:
    int m_charset;
    std::string m_gameRoot;
    std::string m_mainPackPath = "root.pfs";
    std::map<std::string, std::string> m_aliases;
    std::unordered_map<std::string, std::shared_ptr<CPackFile::CArchive>> m_archives;
    std::unordered_set<std::string> m_missing;
    CLooseFileResolver m_looseFiles;
};

}  // namespace velmora
