/*
 * Holds a value as either an int32 or a byte string and converts between the two lazily. The other
 * form is computed on the first ToInt or ToString and kept in the mutable fields until a setter
 * clears m_cacheValid. ParseInt and IsNumericText share the hex-prefix test, but they do not
 * accept exactly the same text.
 */
#include "script/variant.h"

#include <charconv>

#include "core/hex.h"

namespace velmora {

namespace {

bool HasHexPrefix(std::string_view text) {
    return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

}  // namespace

const std::string& CVariant::ToString() const {
    if (!m_isString && !m_cacheValid) {
        // Sixteen bytes hold the longest int32 text, "-2147483648", which is 11 characters.
        char buffer[16];
        auto end = std::to_chars(buffer, buffer + sizeof(buffer), m_int).ptr;
        m_string.assign(buffer, end);
        m_cacheValid = true;
    }
    return m_string;
}

int32_t CVariant::ToInt() const {
    if (m_isString && !m_cacheValid) {
        m_int = ParseInt(m_string);
        m_cacheValid = true;
    }
    return m_int;
}

void CVariant::SetString(std::string value) {
    m_isString = true;
    m_cacheValid = false;
    m_string = std::move(value);
}

void CVariant::SetInt(int32_t value) {
    m_isString = false;
    m_cacheValid = false;
    m_int = value;
}

bool CVariant::IsNumeric() const {
    return !m_isString || IsNumericText(m_string);
}

int32_t CVariant::ParseInt(std::string_view text) {
    uint32_t value = 0;
    if (HasHexPrefix(text)) {
        for (size_t i = 2; i < text.size(); ++i) {
            int d = HexValue(text[i]);
            if (d < 0) break;
            value = value * 16 + static_cast<uint32_t>(d);
        }
        // Digits accumulate in a uint32 and wrap, so "0xFFFFFFFF" gives -1; parsing stops at the
        // first non-hex character.
        return static_cast<int32_t>(value);
    }
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
    // Negation is done on the unsigned value so it wraps instead of overflowing: "-12x" gives 0u -
    // 12, which casts to -12.
    return static_cast<int32_t>(negative ? 0u - value : value);
}

bool CVariant::IsNumericText(std::string_view text) {
    if (text.empty()) return false;
    if (HasHexPrefix(text)) {
        for (size_t i = 2; i < text.size(); ++i)
            if (HexValue(text[i]) < 0) return false;
        return true;
    }
    // Only '-' is taken as a sign here, so "+5" is not numeric, even though ParseInt reads it as
    // 5.
    for (size_t i = text[0] == '-' ? 1 : 0; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

}  // namespace velmora
