/*
 * Shared helpers of the font sources: glyph normalisation, clearing of line metrics, and decoding.
 * DecodeCharCode reads one character of raw text in a code mode and returns the 16-bit code the
 * fonts take. CodeToUnicode turns such a code into a Unicode scalar, converting Shift_JIS and
 * EUC-JP codes through the encoding converter and remembering each answer.
 */
#include "text/font.h"

#include <unordered_map>

#include "core/charset.h"
#include "core/encoding.h"

namespace velmora {

CFont::CFont() : m_codeMode(CHARSET_UTF8) {}

void CFont::Normalize(SGlyph& g) {
    if (g.left < 0) g.left = 0;
    if (g.top < 0) g.top = 0;
    // Example: left 2, width 10 and advance 8 give advance 12; the cell height grows from top and
    // rows in the same way.
    if (g.advance < g.left + g.width) g.advance = g.left + g.width;
    if (g.cellHeight < g.top + g.rows) g.cellHeight = g.top + g.rows;
}

void CFont::ClearLineMetrics() {
    m_strikeoutSize = m_strikeoutPosition = m_underlineSize = m_underlinePosition = 0;
}

namespace {

// Decodes one UTF-8 sequence; malformed bytes stand for themselves.
uint32_t DecodeUtf8(std::string_view s, size_t& len) {
    const auto b0 = static_cast<unsigned char>(s[0]);
    len = 1;
    int extra;
    uint32_t cp;
    if (b0 < 0x80) return b0;
    // Lead bytes 0xC0, 0xC1 and 0xF5 and above, and lone continuation bytes, fall to the last
    // branch and return the byte itself with length 1.
    if (b0 >= 0xC2 && b0 <= 0xDF)
        extra = 1, cp = b0 & 0x1F;
    else if (b0 >= 0xE0 && b0 <= 0xEF)
        extra = 2, cp = b0 & 0x0F;
    else if (b0 >= 0xF0 && b0 <= 0xF4)
        extra = 3, cp = b0 & 0x07;
    else
        return b0;
    if (s.size() < size_t(extra) + 1) return b0;
    for (int i = 1; i <= extra; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80) return b0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong three- and four-byte forms, values above U+10FFFF and surrogates are rejected in
    // the same way; E2 82 AC gives 0x20AC with length 3.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return b0;
    len = size_t(extra) + 1;
    return cp;
}

}  // namespace

int DecodeCharCode(int codeMode, std::string_view text, size_t* charLength) {
    size_t len = 1;
    int code = 0;
    if (!text.empty()) {
        const auto b = static_cast<unsigned char>(text[0]);
        code = b;
        if (codeMode == CHARSET_SJIS) {
            // b ^ 0x20 maps leads 0x81–0x9F to 0xA1–0xBF and 0xE0–0xFC to 0xC0–0xDC, so the
            // unsigned difference from 161 is below 60 for exactly those leads; a lead at the end
            // of the text stays a single byte.
            if (unsigned((b ^ 0x20) - 161) < 60 && text.size() >= 2) {
                code = b * 256 + static_cast<unsigned char>(text[1]);
                len = 2;
            }
        } else if (codeMode == CHARSET_EUCJP) {
            if (((b >= 0xA1 && b <= 0xF4) || b == 0x8E) && text.size() >= 2) {
                code = b * 256 + static_cast<unsigned char>(text[1]);
                len = 2;
            }
        } else {
            const uint32_t cp = DecodeUtf8(text, len);
            // The first UTF-16 unit: a high surrogate above the basic plane.
            code = cp >= 0x10000 ? int(0xD800 + ((cp - 0x10000) >> 10)) : int(cp);
        }
    }
    if (charLength) *charLength = len;
    return code;
}

uint32_t CodeToUnicode(int codeMode, int code) {
    if (code <= 0 || code > 0xFFFF) return 0;
    if (codeMode == CHARSET_UTF8) return uint32_t(code);
    if (code < 0x80) return uint32_t(code);
    // Multi-byte codes and the half-width katakana bytes go through the code
    // page; the answers are remembered since fonts ask again for every size.
    static std::unordered_map<int, uint32_t> s_memo;
    // The mode in the upper bits keeps a Shift_JIS code and an EUC-JP code of the same value
    // apart.
    const int key = code | codeMode << 16;
    auto it = s_memo.find(key);
    if (it != s_memo.end()) return it->second;
    std::string bytes;
    if (code >= 256) bytes.push_back(char(code >> 8));
    bytes.push_back(char(code & 0xFF));
    std::string out;
    uint32_t cp = 0;
    // Goes on only when ConvertEncoding returns false and produced output; output that does not
    // decode as exactly one character gives 0, and 0 results are remembered like any other.
    if (!ConvertEncoding(EngineCharsetName(codeMode), "UTF-8", bytes, out) && !out.empty()) {
        size_t len;
        cp = DecodeUtf8(out, len);
        if (len != out.size()) cp = 0;
    }
    s_memo.emplace(key, cp);
    return cp;
}

}  // namespace velmora
