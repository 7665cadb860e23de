// The encodings scripts name (the var tag's convertencoding and Lua's
// convertEncoding): "sjis", "euc", "jis" and "utf8", and the guess made when
// a script names none.
#pragma once

#include <string>

namespace velmora {

// The iconv name of a script's encoding word, or null.
const char* ScriptEncodingName(const std::string& word);
// Guesses the encoding of text (its first 8192 bytes) among the four a
// script can name; anything else reads as UTF-8.
const char* DetectScriptEncoding(const std::string& text);

}  // namespace velmora
