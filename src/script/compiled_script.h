// The compiled script format: a pre-parsed tag list with its labels.
//
// "KZT", one unexamined byte, 0; u32 record count; records of u32 kind, u32
// length n and n + 1 bytes of NUL-terminated string. Kind 0 is a tag (then
// u32 line, u32 attribute count, and per attribute two such strings), kind 1
// a label pointing at the next tag; other kinds carry only their string. All
// numbers are 32-bit little-endian.
#pragma once

#include <string>
#include <string_view>

#include "core/script_block.h"

namespace velmora {

// True when the data starts like a compiled script ("KZT", any byte, 0).
bool IsCompiledScript(std::string_view data);

// Reads a compiled script. Data cut short leaves the missing values 0 or
// empty; reading stops at the end of the data, whatever the counts say.
CParsedScript ReadCompiledScript(std::string_view data);

// Writes the compiled form: labels before the tag they point at, in name
// order, labels at the end of the list last.
std::string WriteCompiledScript(const CParsedScript& script);

}  // namespace velmora
