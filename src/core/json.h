// Writing JSON text (tools and headless dumps).
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// A JSON string literal, quotes included. Control characters are written as
// \u00XX; bytes that are not valid UTF-8 become U+FFFD so the output always
// parses.
std::string JsonString(std::string_view utf8);

}  // namespace velmora
