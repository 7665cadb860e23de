// Byte-level text codings that scripts ask for: Base64, URL percent-coding
// and numeric character references.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// RFC 4648 alphabet with '=' padding.
std::string Base64Encode(std::string_view bytes);

// Keeps A-Z a-z 0-9 - . _ ~ and writes every other byte as %XX (upper case).
std::string UrlEncode(std::string_view bytes);
// '+' is a space, %XX a byte; a '%' without two more characters stays.
std::string UrlDecode(std::string_view text);

// Replaces "&#NNN;" and "&#xHH;" by the UTF-8 form of the UTF-16 code unit
// (value modulo 65536); the character that ends the digits is dropped.
std::string CharacterReferencesToUtf8(std::string_view text);

// UTF-8 encoding of one code point.
void AppendUtf8(std::string& out, uint32_t codePoint);

}  // namespace velmora
