// The file class the engine reads everything through: a pack-aware file
// with path aliases (":name\rest" opens "<directory of name>\rest").
#pragma once

#include <memory>
#include <string>

#include "files/pack_file.h"

namespace velmora {

class CVelmoraPackFile : public CPackFile {
public:
    // The aliases are those of files.
    explicit CVelmoraPackFile(std::shared_ptr<CFileSystem> files) : CPackFile(std::move(files)) {}

    std::shared_ptr<CFile> Clone(bool copy) const override;
    // Expands a leading ":alias", then opens as CPackFile does. An empty
    // alias name or one missing from the table fails.
    bool Open(const std::string& path) override;
};

// Makes the engine's files of one file system.
class CVelmoraPackFileFactory : public CFileFactory {
public:
    explicit CVelmoraPackFileFactory(std::shared_ptr<CFileSystem> files) : m_files(std::move(files)) {}

    std::shared_ptr<CFile> Create() const override { return CreatePackFile(); }
    std::shared_ptr<CVelmoraPackFile> CreatePackFile() const {
        return std::make_shared<CVelmoraPackFile>(m_files);
    }
    const std::shared_ptr<CFileSystem>& Files() const { return m_files; }

private:
    std::shared_ptr<CFileSystem> m_files;
};

}  // namespace velmora
