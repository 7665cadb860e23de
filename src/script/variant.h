// A script value: a 32-bit integer or a byte string, converting on demand.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

class CVariant {
public:
    CVariant() = default;
    explicit CVariant(int32_t value) : m_int(value) {}
    explicit CVariant(std::string value) : m_isString(true), m_string(std::move(value)) {}

    // Decimal text of an integer (cached), or the string itself.
    const std::string& ToString() const;
    // The integer, or the string converted once (cached) by ParseInt.
    int32_t ToInt() const;
    void SetString(std::string value);
    void SetInt(int32_t value);
    bool IsString() const { return m_isString; }
    // Integers are numeric; a string is numeric when it is non-empty and is
    // "0x"/"0X" followed only by hexadecimal digits, or an optional '-'
    // followed only by decimal digits (so "-" and "0x" count).
    bool IsNumeric() const;
    bool EqualsInt(int32_t value) const { return IsNumeric() && ToInt() == value; }

    // Base 16 after a leading "0x"/"0X", else base 10 with an optional sign;
    // stops at the first other character (no digits give 0); wraps modulo 2^32.
    static int32_t ParseInt(std::string_view text);
    static bool IsNumericText(std::string_view text);

private:
    bool m_isString = false;
    mutable bool m_cacheValid = false;
    mutable std::string m_string;
    mutable int32_t m_int = 0;
};

}  // namespace velmora
