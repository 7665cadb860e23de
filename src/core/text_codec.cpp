/*
 * Converts between bytes and text forms: standard Base64 with '=' padding, percent-encoding that
 * keeps only letters, digits and "-._~", a decoder that also turns '+' into a space, UTF-8 for one
 * code point, and numeric character references. Each function builds a new string in one pass and
 * never fails; malformed input is copied or read as far as it goes.
 */
#include "core/text_codec.h"

#include <cstdint>

#include "core/hex.h"

namespace velmora {

std::string Base64Encode(std::string_view bytes) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Three bytes, or a final partial group, become four characters: 5 bytes reserve 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    size_t rest = bytes.size() - i;
    // One leftover byte gives two characters and "==", two give three and "="; byte 0x4D gives
    // indices 19 and 16, "TQ==".
    if (rest) {
        uint32_t v = uint8_t(bytes[i]) << 16;
        if (rest == 2) v |= uint8_t(bytes[i + 1]) << 8;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string UrlEncode(std::string_view bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : bytes) {
        unsigned char c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string UrlDecode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size()) {
            // The two characters are read as a hexadecimal number up to the
            // first non-digit, so "%4G" is 4 and "%G4" is 0.
            int value = 0;
            for (size_t k = 1; k <= 2; ++k) {
                int d = HexValue(text[i + k]);
                if (d < 0) break;
                value = value * 16 + d;
            }
            // A '%' with fewer than two characters after it is copied unchanged; otherwise both
            // are consumed even when neither is a digit.
            out += static_cast<char>(value);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// 0xE9 takes the two-byte form: 0xC3 0xA9.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string CharacterReferencesToUtf8(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        // Only "&#" starts a reference; "&amp;" and any other text is copied byte by byte.
        if (text[i] != '&' || i + 1 >= text.size() || text[i + 1] != '#') {
            out += text[i++];
            continue;
        }
        i += 2;
        bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
        if (hex) ++i;
        uint32_t value = 0;
        while (i < text.size()) {
            int d = hex ? HexValue(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
            if (d < 0) break;
            // The mask keeps the value below 0x10000, so at most three UTF-8 bytes follow;
            // "&#65536;" becomes a 0 byte, as does "&#;".
            value = (value * (hex ? 16 : 10) + static_cast<uint32_t>(d)) & 0xFFFF;
            ++i;
        }
        if (i < text.size()) ++i;  // the terminator (normally ';') is dropped
        AppendUtf8(out, value);
    }
    return out;
}

}  // namespace velmora
