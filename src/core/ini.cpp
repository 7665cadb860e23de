/*
 * Parses ini text with a state machine driven one character at a time, building a map from section
 * name to a map of trimmed key to trimmed value. Lookups then read those maps and fall back to
 * defaults. Each step uses CharLengthAt with the configured charset, so a byte inside a multi-byte
 * character is never read as '=', ';', '[', ']' or a backslash. Each Parse discards what an
 * earlier one stored.
 */
#include "core/ini.h"

#include <climits>
#include <cstdint>

#include "core/charset.h"

namespace velmora {

namespace {

bool IsBlank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

}  // namespace

CIni::CIni(int charset) : m_charset(charset) {}

void CIni::Parse(std::string_view text) {
    enum class EState { Entry, Comment, Section, Key, Value };
    m_sections.clear();
    EState state = EState::Entry;
    std::string section, key, value, name;
    // Entries that come before the first header are stored under the empty section name.
    CSection* current = &m_sections[""];

    auto store = [&] {
        (*current)[Trim(key)] = Trim(value);
        key.clear();
        value.clear();
    };

    // Section names and keys take the character after a backslash as it is.
    auto appendUnescaped = [&](std::string& to, char c, size_t& i) {
        if (c == '\\') {
            // The escaped character is taken whole, so an escaped multi-byte character stays
            // intact, and a backslash at the very end of text is dropped.
            if (i < text.size()) {
                size_t m = CharLengthAt(m_charset, text, i);
                to.append(text.substr(i, m));
                i += m;
            }
        } else if (c != '\r') {
            to += c;
        }
    };

    for (size_t i = 0; i < text.size();) {
        size_t n = CharLengthAt(m_charset, text, i);
        char c = text[i];
        if (n > 1) {
            // A multi-byte character is never a delimiter.
            std::string_view ch = text.substr(i, n);
            i += n;
            switch (state) {
                case EState::Entry:
                    state = EState::Key;
                    key.assign(ch);
                    break;
                case EState::Comment: break;
                case EState::Section: name.append(ch); break;
                case EState::Key: key.append(ch); break;
                case EState::Value: value.append(ch); break;
            }
            continue;
        }
        ++i;
        switch (state) {
            case EState::Entry:
                if (IsBlank(c)) break;
                // ';' starts a comment only at the start of an entry; inside a value it is kept as
                // text.
                if (c == ';') {
                    state = EState::Comment;
                } else if (c == '[') {
                    state = EState::Section;
                    name.clear();
                } else {
                    state = EState::Key;
                    key.clear();
                    // Stepping back lets the Key state read this character, so a leading backslash
                    // escapes the next character and a leading '=' gives an empty key.
                    --i;  // the character starts the key (and may be '\' or '=')
                }
                break;
            case EState::Comment:
                if (c == '\n') state = EState::Entry;
                break;
            case EState::Section:
                if (c == ']') {
                    // A repeated section replaces the whole earlier one.
                    current = &m_sections[name];
                    current->clear();
                    state = EState::Entry;
                } else {
                    appendUnescaped(name, c, i);
                }
                break;
            case EState::Key:
                if (c == '=') {
                    state = EState::Value;
                    value.clear();
                } else {
                    appendUnescaped(key, c, i);
                }
                break;
            case EState::Value:
                // A value ends only at a line feed and keeps backslashes, ';', '[' and '=' as
                // literal text.
                if (c == '\n') {
                    store();
                    state = EState::Entry;
                } else if (c != '\r') {
                    value += c;
                }
                break;
        }
    }
    // Text without a final line feed still stores its last value, but a trailing key with no '='
    // is not stored.
    if (state == EState::Value) store();
}

bool CIni::HasSection(const std::string& section) const { return m_sections.count(section) != 0; }

const std::string* CIni::Find(const std::string& section, const std::string& key) const {
    auto s = m_sections.find(section);
    if (s == m_sections.end()) return nullptr;
    auto k = s->second.find(key);
    return k == s->second.end() ? nullptr : &k->second;
}

std::string CIni::GetString(const std::string& section, const std::string& key) const {
    const std::string* v = Find(section, key);
    return v ? *v : std::string();
}

std::string CIni::GetString(const std::string& section, const std::string& key, const std::string& def) const {
    const std::string* v = Find(section, key);
    return v ? *v : def;
}

int CIni::GetInteger(const std::string& section, const std::string& key, int def) const {
    const std::string* v = Find(section, key);
    // An empty value counts as missing, so "Key=" gives def rather than 0.
    if (!v || v->empty()) return def;
    return ToInteger(*v);
}

bool CIni::GetBoolean(const std::string& section, const std::string& key, bool def) const {
    const std::string* v = Find(section, key);
    if (!v || v->empty()) return def;
    // Any nonzero number is true, and text without leading digits parses to 0 and so to false.
    return ToInteger(*v) != 0;
}

int CIni::ToInteger(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    // Parsing stops at the first character that is not a digit, so "12abc" gives 12.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Holding the total at INT_MAX+1 keeps long digit runs from overflowing the 64-bit sum and
        // still lets "-2147483648" reach INT_MIN.
        if (value > static_cast<int64_t>(INT_MAX) + 1) value = static_cast<int64_t>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    // Positive overflow ends at INT_MAX: "99999999999" gives 2147483647.
    if (value > INT_MAX) return INT_MAX;
    return static_cast<int>(value);
}

}  // namespace velmora
