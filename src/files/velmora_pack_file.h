// The file class the engine reads everything through: a pack-aware file
// with path aliases (":name\rest" opens "<directory of name>\rest").
#pragma once

#include <memory>
#include <string>

#include "files/pack_file.h"

namespace velmora {

class CVelmoraPackFile : public CPackFile {
public:
    std::shared_ptr<CFile> Clone(bool copy) const override;
    // Expands a leading ":alias", then opens as CPackFile does. An empty
    // alias name or one missing from the table fails.
    bool Open(const std::string& path) override;

    // The process-wide alias table (filled from Lua).
    static void SetPathAlias(const std::string& name, const std::string& directory);
    static void RemovePathAlias(const std::string& name);
    static void ClearPathAliases();
};

class CVelmoraPackFileFactory : public CFileFactory {
public:
    std::shared_ptr<CFile> Create() const override { return CreatePackFile(); }
    std::shared_ptr<CVelmoraPackFile> CreatePackFile() const { return std::make_shared<CVelmoraPackFile>(); }
};

}  // namespace velmora
