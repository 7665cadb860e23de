// The engine charsets and the lead-byte rule. The charset of a game is part
// of its configuration; code below the engine is handed it.
//
// Every scanner that looks for ASCII delimiters in script, ini or path text
// steps over whole multi-byte characters with CharLength, so that a Shift_JIS
// trail byte equal to '\' or ']' is never taken for a delimiter.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

enum : int {
    CHARSET_SJIS = 0,  // code page 932
    CHARSET_EUCJP = 1,
    CHARSET_UTF8 = 2,
};

// True when b starts a two-byte Shift_JIS or EUC-JP character, or a
// multi-byte UTF-8 sequence.
bool IsLeadByte(int charset, unsigned char b);

// Length in bytes of the character that starts with b (at least 1).
size_t CharLength(int charset, unsigned char b);

// Length of the character at text[pos], never reaching past the end of text.
// A UTF-8 character ends at the first byte that is no continuation byte, and
// a Shift_JIS or EUC-JP lead byte takes no byte that cannot be a trail byte,
// so a stray lead byte (text saved in another encoding) never swallows the
// delimiter or line feed after it.
size_t CharLengthAt(int charset, std::string_view text, size_t pos);

// Length of the well-formed UTF-8 character at text[pos] (1 to 4), or 0 when
// the bytes there form none: a stray continuation byte, a cut sequence, an
// overlong form, a surrogate or a code point past U+10FFFF.
size_t Utf8CharLength(std::string_view text, size_t pos);

// ASCII-only upper-casing; bytes of multi-byte characters are left alone.
std::string AsciiUpper(std::string_view text, int charset);

}  // namespace velmora
