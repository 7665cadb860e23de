#include "core/charset.h"

#include <atomic>

namespace velmora {

namespace {
std::atomic<int> g_engineCharset{CHARSET_UTF8};
}

int GetEngineCharset() { return g_engineCharset.load(std::memory_order_relaxed); }

void SetEngineCharset(int charset) { g_engineCharset.store(charset, std::memory_order_relaxed); }

bool IsLeadByte(int charset, unsigned char b) {
    switch (charset) {
        case CHARSET_SJIS:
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
    return n < 2 ? 1 : n;
}

size_t CharLengthAt(int charset, std::string_view text, size_t pos) {
    if (pos >= text.size()) return 0;
    size_t n = CharLength(charset, static_cast<unsigned char>(text[pos]));
    return n > text.size() - pos ? text.size() - pos : n;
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
            out.append(text.substr(i, n));
        }
        i += n;
    }
    return out;
}

}  // namespace velmora
