#pragma once

#include <string>
#include <string_view>

namespace velmora {

// Paths inside the engine use '\' separators and the engine charset; the
// operating system here wants '/' and UTF-8. Separators are found with the
// lead-byte rule, so a Shift_JIS trail byte 0x5C stays part of its character.
std::string ToNativePath(std::string_view enginePath, int charset);

// Turns every '/' into '\' (lead-byte aware), the engine's normal form.
std::string NormalizeSeparators(std::string_view path, int charset);

}  // namespace velmora
