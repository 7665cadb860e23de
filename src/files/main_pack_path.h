#pragma once

#include <string>

namespace velmora {

// The archive mounted first by every pack-aware open. "root.pfs" until
// start-up replaces it with an absolute path.
const std::string& GetMainPackPath();
void SetMainPackPath(const std::string& path);

}  // namespace velmora
