#pragma once

#include <string>

namespace velmora {

// The archive mounted first by every pack-aware open. "root.pfs" until
// start-up replaces it with an absolute system path (UTF-8, whatever the
// engine charset).
const std::string& GetMainPackPath();
void SetMainPackPath(const std::string& path);

}  // namespace velmora
