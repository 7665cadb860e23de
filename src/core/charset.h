// The engine charset and the lead-byte rule.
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
    CHARSET_SJIS = 0,   // code page 932
    CHARSET_EUCJP = 1,
    CHARSET_UTF8 = 2,
};

// The process-wide engine charset; text objects copy it when they are created.
int GetEngineCharset();
void SetEngineCharset(int charset);

// True when b starts a two-byte Shift_JIS or EUC-JP character, or a
// multi-byte UTF-8 sequence.
bool IsLeadByte(int charset, unsigned char b);

// Length in bytes of the character that starts with b (at least 1).
size_t CharLength(int charset, unsigned char b);

// Length of the character at text[pos], never reaching past the end of text.
size_t CharLengthAt(int charset, std::string_view text, size_t pos);

// ASCII-only upper-casing; bytes of multi-byte characters are left alone.
std::string AsciiUpper(std::string_view text, int charset);

}  // namespace velmora
