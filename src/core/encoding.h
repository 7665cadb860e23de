// Conversions between the charsets that games use (iconv underneath).
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// iconv names: "CP932", "EUC-JP", "ISO-2022-JP", "UTF-8", "UTF-16LE".
// Returns true on failure (unknown charset or invalid input); out is then
// left with what could be converted.
bool ConvertEncoding(std::string_view from, std::string_view to, std::string_view in, std::string& out);

// The iconv name of an engine charset (CP932, EUC-JP or UTF-8).
const char* EngineCharsetName(int charset);

// Engine-charset text to UTF-8 and back; invalid sequences are kept byte for
// byte rather than dropped, so that nothing a game wrote is lost.
std::string EngineToUtf8(std::string_view text, int charset);
std::string Utf8ToEngine(std::string_view text, int charset);

}  // namespace velmora
