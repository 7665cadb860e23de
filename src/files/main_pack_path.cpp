/*
 * Keeps the main archive path in one process-wide string, separate from CFileSystem's own.
 */
#include "files/main_pack_path.h"

namespace velmora {

namespace {
std::string g_mainPackPath = "root.pfs";
}

const std::string& GetMainPackPath() { return g_mainPackPath; }

void SetMainPackPath(const std::string& path) { g_mainPackPath = path; }

}  // namespace velmora
