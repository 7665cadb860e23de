#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Splits text at a delimiter. An escape character makes the next character
// literal (a line feed after it stays a line feed and is examined as usual);
// multi-byte characters are stepped over whole. An empty text gives one empty
// element, a trailing delimiter a last empty element. An empty delimiter
// never splits.
std::vector<std::string> SplitEscaped(std::string_view text, std::string_view delimiter,
                                      std::string_view escapes, int charset);

}  // namespace velmora
