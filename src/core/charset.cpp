/*
 * Classifies bytes as the start of a single-byte or multi-byte character under the engine charset.
 * It then measures the character at a position, cutting the length at the end of text or at a byte
 * that cannot continue it. AsciiUpper steps through text by these lengths, so it changes only
 * single-byte characters.
 */
#include "core/charset.h"

#include <cstdint>

namespace velmora {

bool IsLeadByte(int charset, unsigned char b) {
    switch (charset) {
        case CHARSET_SJIS:
            // XOR with 0x20 maps 0x81..0x9F to 0xA1..0xBF and 0xE0..0xFC to 0xC0..0xDC.
            // Subtracting 0xA1 then gives 0..59 for exactly those bytes, and every other byte
            // wraps or lands at 60 or above.
            return static_cast<unsigned>((b ^ 0x20) - 0xA1) < 60u;
        case CHARSET_EUCJP:
            return (b >= 0xA1 && b <= 0xF4) || b == 0x8E;
        default:
            return (b & 0x80) != 0;
    }
}

size_t CharLength(int charset, unsigned char b) {
    if (!IsLeadByte(charset, b)) return 1;
    if (charset != CHARSET_UTF8) return 2;
    // Count the leading one bits; a stray continuation byte (one bit) or an
    // invalid lead still advances by at least one byte.
    size_t n = 0;
    while (n < 8 && (b & (0x80u >> n))) ++n;
    // 0xE3 (1110 0011) has three leading ones and gives 3, while 0x80 has one and gives 1.
    return n < 2 ? 1 : n;
}

size_t CharLengthAt(int charset, std::string_view text, size_t pos) {
    if (pos >= text.size()) return 0;
    size_t n = CharLength(charset, static_cast<unsigned char>(text[pos]));
    // The length is clamped first, so the loop and the trail check below only read inside text.
    if (n > text.size() - pos) n = text.size() - pos;
    if (charset == CHARSET_UTF8) {
        // Returns i, the count of bytes before the first byte that is no continuation byte.
        for (size_t i = 1; i < n; ++i)
            if ((static_cast<unsigned char>(text[pos + i]) & 0xC0) != 0x80) return i;
    } else if (n == 2) {
        // A byte that no double-byte character can end with (a line feed, a
        // space, a quote) is never taken as a trail byte.
        const auto t = static_cast<unsigned char>(text[pos + 1]);
        const bool trail =
            charset == CHARSET_SJIS ? t >= 0x40 && t != 0x7F && t <= 0xFC : t >= 0xA1 && t != 0xFF;
        if (!trail) return 1;
    }
    return n;
}

size_t Utf8CharLength(std::string_view text, size_t pos) {
    if (pos >= text.size()) return 0;
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) return 1;
    // Continuation bytes, 0xC0, 0xC1 and leads of 0xF5 and above give 0 here.
    const size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (n == 0 || n > text.size() - pos) return 0;
    // 0x7F >> n keeps the payload bits of the lead: for n=3 the mask is 0x0F.
    uint32_t cp = c & (0x7Fu >> n);
    for (size_t k = 1; k < n; ++k) {
        const auto t = static_cast<unsigned char>(text[pos + k]);
        if ((t & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (t & 0x3Fu);
    }
    if (n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return 0;
    if (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return 0;
    return n;
}

std::string AsciiUpper(std::string_view text, int charset) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t n = CharLengthAt(charset, text, i);
        if (n == 1) {
            char c = text[i];
            out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        } else {
            // Multi-byte characters are copied whole, so a trail byte in the range 'a'..'z' is
            // never upper-cased.
            out.append(text.substr(i, n));
        }
        i += n;
    }
    return out;
}

}  // namespace velmora
