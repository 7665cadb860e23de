/*
 * Scans a script buffer once through a raw pointer and reports what it finds through virtual
 * hooks. Parse looks at the next byte and sends it to command characters, bracket tags (ParseTag),
 * line tags (ParseLine) or running text (ParseText); Skip removes tabs, carriage returns and
 * comments between them. The byte tables built by the constructor and RebuildTextStops decide
 * where the fast byte runs stop. Take keeps the line count and m_lineStart, which Parse reads to
 * spot blank lines and line-start tags. Until SetSource gives a buffer, the pointers are null and
 * equal, so Parse finds nothing.
 */
#include "script/script_parser.h"

#include <algorithm>
#include <cstring>

#include "core/charset.h"

namespace velmora {

namespace {

// Names end at white space or ']', and keys also at '='; ParseTag copies these sets and swaps ']'
// for the closer when another bracket pair is registered.
const CScriptParser::CCharSet kNameDelims(std::string_view(" \t\r\n]"));
const CScriptParser::CCharSet kKeyDelims(std::string_view(" \t\r\n=]"));
const CScriptParser::CCharSet kQuoteDelims(std::string_view("\""));
const CScriptParser::CCharSet kLineNameDelims(std::string_view(" \t\r\n"));
const CScriptParser::CCharSet kLineValueDelims(std::string_view(",\r\n"));

bool IsAsciiLetter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

// Each byte is cast to unsigned char, so bytes above 127 fill entries 128 to 255 rather than
// indexing below zero.
CScriptParser::CCharSet::CCharSet(std::string_view chars) {
    m_bits.fill(false);
    for (char c : chars) m_bits[static_cast<unsigned char>(c)] = true;
}

CScriptParser::CScriptParser(int charset) : m_charset(charset) {
    m_commandChars.Set('@');
    m_lineStartChars.Set('*');
    m_closeFor['['] = ']';
    m_lineComments = {"//", ";"};
    m_blockComments = {{"/*", "*/"}};
    for (const auto& c : m_lineComments) m_commentFirst.Set(c[0]);
    for (const auto& c : m_blockComments) m_commentFirst.Set(c.first[0]);
    RebuildTextStops();
}

// Lead bytes depend on the charset, so both stop tables are built again.
void CScriptParser::SetCharset(int charset) {
    m_charset = charset;
    RebuildTextStops();
}

// Lead bytes are stops so that a multi-byte character is taken whole and its trail bytes are never
// tested as delimiters. Text stops also take command characters and opening brackets (m_closeFor
// is nonzero only for them), but not spaces, which stay plain text.
void CScriptParser::RebuildTextStops() {
    m_rawStops.Clear();
    m_rawStops.Set('\n');
    m_rawStops.Set(m_escape);
    for (int c = 0; c < 256; ++c) {
        auto b = static_cast<unsigned char>(c);
        if (m_commentFirst[b] || IsLeadByte(m_charset, b)) m_rawStops.Set(b);
    }
    m_textStops.Clear();
    for (unsigned char c : {'\t', '\r', '\n'}) m_textStops.Set(c);
    m_textStops.Set(m_escape);
    for (int c = 0; c < 256; ++c) {
        auto b = static_cast<unsigned char>(c);
        if (m_commandChars[b] || m_closeFor[b] || m_commentFirst[b] || IsLeadByte(m_charset, b))
            m_textStops.Set(b);
    }
}

void CScriptParser::SetSource(std::string_view text) {
    m_start = m_pos = text.data();
    m_end = text.data() + text.size();
    m_line = 1;
    m_lineStart = 1;
    m_tagLine = 0;
}

size_t CScriptParser::CharLen() const {
    return CharLengthAt(m_charset, std::string_view(m_pos, m_end - m_pos), 0);
}

// m_invalidLine limits the report to the first malformed character of a line; the length from
// CharLen is still returned, so the scan moves on past the bad bytes.
size_t CScriptParser::CheckedCharLen() {
    const size_t n = CharLen();
    if (m_charset == CHARSET_UTF8 && m_line != m_invalidLine &&
        Utf8CharLength(std::string_view(m_pos, m_end - m_pos), 0) == 0) {
        m_invalidLine = m_line;
        OnInvalidBytes(m_line, std::string_view(m_pos, n));
    }
    return n;
}

// Only a one-byte step over a line feed counts a line; any other step sets m_lineStart to 0. For
// "a\n\n", m_lineStart is 1 at the second line feed, which Parse reports as a blank line.
void CScriptParser::Take(size_t n) {
    if (n == 1 && *m_pos == '\n') {
        ++m_line;
        ++m_lineStart;
    } else {
        m_lineStart = 0;
    }
    m_pos += n;
}

// Line comments are tried before block comments; the result is the opener's length, 0 when no
// comment starts here.
size_t CScriptParser::CommentLength(bool& block) const {
    size_t left = m_end - m_pos;
    for (const auto& c : m_lineComments) {
        if (c.size() <= left && std::memcmp(m_pos, c.data(), c.size()) == 0) {
            block = false;
            return c.size();
        }
    }
    for (const auto& c : m_blockComments) {
        if (c.first.size() <= left && std::memcmp(m_pos, c.first.data(), c.first.size()) == 0) {
            block = true;
            return c.first.size();
        }
    }
    return 0;
}

bool CScriptParser::Skip(bool spaces, bool lineFeeds) {
    bool skipped = false;
    while (m_pos < m_end) {
        unsigned char c = *m_pos;
        // Tabs and carriage returns move m_pos directly, not through Take, so they leave
        // m_lineStart as it is.
        if (c == '\t' || c == '\r' || (spaces && c == ' ')) {
            ++m_pos;  // white space does not end the start of a line
        } else if (c == '\n' && lineFeeds) {
            Take(1);
        } else if (m_commentFirst[c]) {
            bool block = false;
            size_t n = CommentLength(block);
            // A comment-first byte that starts no comment, such as a lone '/', is left for the
            // caller.
            if (n == 0) break;
            // A comment is something written on the line, so it ends the line start.
            m_lineStart = 0;
            m_pos += n;
            if (!block) {
                const void* lf = std::memchr(m_pos, '\n', m_end - m_pos);
                // A line comment ends before its line feed, which stays for the caller to count.
                m_pos = lf ? static_cast<const char*>(lf) : m_end;
            } else {
                // The block opener is found again by comparing its n bytes; the body is stepped by
                // whole characters through Take, so line feeds inside it are counted, and an
                // unclosed comment is reported at its opening line.
                const int line = m_line;
                const std::pair<std::string, std::string>* comment = nullptr;
                for (const auto& bc : m_blockComments)
                    if (std::memcmp(m_pos - n, bc.first.data(), n) == 0) comment = &bc;
                const std::string& close = comment->second;
                bool closed = false;
                while (m_pos < m_end && !closed) {
                    closed = static_cast<size_t>(m_end - m_pos) >= close.size() &&
                             std::memcmp(m_pos, close.data(), close.size()) == 0;
                    if (closed)
                        m_pos += close.size();
                    else
                        Take(CharLen());
                }
                m_lineStart = 0;
                if (!closed) OnUnclosed(line, comment->first, close, false);
            }
        } else {
            break;
        }
        skipped = true;
    }
    return skipped;
}

// An escape takes the next character literally, even a delimiter or a line feed, and an escape at
// the very end is dropped. Stop bytes that are not delimiters, such as a line feed inside a quoted
// value, are appended as whole characters through Take, so values can span lines and the line
// count stays right.
void CScriptParser::ReadRaw(const CCharSet& delimiters, std::string& out, bool stopAtComment) {
    while (m_pos < m_end) {
        // A run of bytes that need no attention, appended at once.
        const char* run = m_pos;
        while (m_pos < m_end) {
            const auto b = static_cast<unsigned char>(*m_pos);
            if (delimiters[b] || m_rawStops[b]) break;
            ++m_pos;
        }
        if (m_pos != run) {
            out.append(run, m_pos - run);
            m_lineStart = 0;
            continue;
        }
        const auto c = static_cast<unsigned char>(*m_pos);
        if (c == static_cast<unsigned char>(m_escape)) {
            Take(1);
            if (m_pos >= m_end) break;
            size_t n = CheckedCharLen();
            out.append(m_pos, n);
            Take(n);
            continue;
        }
        if (delimiters[c]) break;
        if (stopAtComment && m_commentFirst[c]) {
            bool block;
            if (CommentLength(block) != 0) break;
        }
        size_t n = CheckedCharLen();
        out.append(m_pos, n);
        Take(n);
    }
}

void CScriptParser::ReadUntil(const CCharSet& delimiters, std::string& out) {
    ReadRaw(delimiters, out, false);
}

void CScriptParser::ReadToken(const CCharSet& delimiters, std::string& out) {
    ReadRaw(delimiters, out, true);
}

void CScriptParser::Parse() {
    while (true) {
        Skip(false, false);
        if (m_pos >= m_end) break;
        unsigned char c = *m_pos;
        // Command characters and brackets are tested before the line-start cases, so a '[' at the
        // start of a line is still a tag.
        if (m_commandChars[c]) {
            Take(1);
            OnCommandChar(static_cast<char>(c));
        } else if (m_closeFor[c]) {
            Take(1);
            ParseTag(static_cast<char>(c));
        } else if (c == '\n') {
            if (m_lineStart) OnBlankLine();
            // The insertion may have moved nothing; the line feed is still ours.
            if (m_pos < m_end && *m_pos == '\n') Take(1);
        } else if (m_lineStart && c != static_cast<unsigned char>(m_escape) && m_lineStartChars[c]) {
            Take(1);
            ParseLine(static_cast<char>(c));
        } else if (m_lineStart && m_letterLines && (IsAsciiLetter(c) || c == '&')) {
            ParseLine(0);
        } else {
            ParseText();
        }
    }
}

void CScriptParser::ParseText() {
    // leading counts only the unescaped spaces before any other character; lastStart marks where
    // the last character in text begins, for OnLineEnd.
    if (m_lineStart) OnLineHead();
    // A buffer that keeps its room from run to run; OnText copies what it keeps.
    std::string text = std::move(m_spareText);
    text.clear();
    struct SGiveBack {
        std::string& text;
        std::string& spare;
        ~SGiveBack() { spare = std::move(text); }
    } giveBack{text, m_spareText};
    size_t leading = 0;     // unescaped leading spaces
    bool inLeading = true;  // still inside the leading run
    size_t lastStart = 0;   // start of the last character in text
    while (true) {
        Skip(false, false);
        if (m_pos >= m_end) {
            OnText(text, leading);
            return;
        }
        unsigned char c = *m_pos;
        if (c == '\n') {
            // A view of text: nothing changes text until this run returns.
            const std::string_view last = std::string_view(text).substr(std::min(lastStart, text.size()));
            OnText(text, leading);
            OnLineEnd(last);
            if (m_pos < m_end && *m_pos == '\n') Take(1);
            return;
        }
        if (m_commandChars[c] || m_closeFor[c]) {
            OnText(text, leading);
            return;
        }
        if (c == static_cast<unsigned char>(m_escape)) {
            Take(1);
            inLeading = false;
            if (m_pos >= m_end) continue;
            size_t n = CheckedCharLen();
            lastStart = text.size();
            text.append(m_pos, n);
            Take(n);
            continue;
        }
        if (inLeading) {
            if (c == ' ') {
                lastStart = text.size();
                text += ' ';
                ++leading;
                Take(1);
                continue;
            }
            inLeading = false;
        }
        // A run of ordinary bytes and whole multi-byte characters.
        const char* run = m_pos;
        const char* last = m_pos;
        while (m_pos < m_end) {
            unsigned char b = *m_pos;
            if (m_textStops[b]) {
                if (!IsLeadByte(m_charset, b)) break;
                last = m_pos;
                m_pos += CheckedCharLen();
                continue;
            }
            last = m_pos;
            ++m_pos;
        }
        // A byte that stops the run at once is a comment-first byte that Skip left in place.
        if (m_pos == run) {
            // A comment-start byte that starts no comment: plain text.
            lastStart = text.size();
            text += static_cast<char>(c);
            Take(1);
            continue;
        }
        // For a run "ab" followed by a two-byte character, last points at the lead byte, so
        // lastStart is text.size() + 2.
        lastStart = text.size() + (last - run);
        text.append(run, m_pos - run);
        m_lineStart = 0;
    }
}

void CScriptParser::ParseTag(char open) {
    const char close = m_closeFor[static_cast<unsigned char>(open)];
    CCharSet otherName, otherKey;
    if (close != ']') {
        otherName = kNameDelims;
        otherName.Set(']', false);
        otherName.Set(close);
        otherKey = kKeyDelims;
        otherKey.Set(']', false);
        otherKey.Set(close);
    }
    const CCharSet& nameDelims = close == ']' ? kNameDelims : otherName;
    const CCharSet& keyDelims = close == ']' ? kKeyDelims : otherKey;
    const int line = m_line;
    // The name must be on the same line as the bracket; from here on, Skip also passes line feeds,
    // so attributes may span lines.
    Skip(true, false);
    std::string name;
    ReadToken(nameDelims, name);
    // What an unclosed-tag warning shows; made only when one is given.
    auto unclosed = [&](int at, const std::string& more, const std::string& closer) {
        OnUnclosed(at, open + name + more, closer, true);
    };
    // The last tag's array, emptied: its room is reused.
    CAttributes attrs = std::move(m_spareAttributes);
    attrs.clear();
    int positional = 0;
    while (true) {
        Skip(true, true);
        if (m_pos >= m_end) return unclosed(line, std::string(), std::string(1, close));
        if (*m_pos == close) {
            Take(1);
            break;
        }
        // A bracket where a key would start opens the next tag: this one was
        // left open, and the next one is parsed instead of being swallowed.
        if (*m_pos == open) return unclosed(line, std::string(), std::string(1, close));
        const char* before = m_pos;
        std::string& key = m_key;
        key.clear();
        ReadToken(keyDelims, key);
        Skip(true, true);
        if (m_pos < m_end && *m_pos == '=') {
            Take(1);
            Skip(true, true);
            // Read straight into the attribute (a scratch string for a nameless one).
            std::string& value = key.empty() ? m_value : attrs[key];
            value.clear();
            if (m_pos < m_end && *m_pos == '"') {
                const int quoteLine = m_line;
                Take(1);
                ReadUntil(kQuoteDelims, value);
                if (m_pos >= m_end) return unclosed(quoteLine, " " + key + "=\"", "\"");
                Take(1);
            } else {
                ReadToken(nameDelims, value);
            }
        } else if (!key.empty()) {
            // Keys without '=' are stored as "0", "1" and so on: "[lyc foo bar=1 baz]" gives
            // "0"=foo, bar=1 and "1"=baz.
            attrs[std::to_string(positional++)].assign(key);
        }
        // Steps one character past any byte that no branch consumed, so the loop always moves
        // forward.
        if (m_pos == before) Take(CheckedCharLen());  // never stall on a stray byte
    }
    // A tag with an empty name is dropped without a hook call; m_tagLine is the line where the tag
    // closed.
    if (name.empty()) return;
    m_tagLine = m_line;
    OnTag(open, close, name, attrs);
    m_spareAttributes = std::move(attrs);
}

void CScriptParser::ParseLine(char prefix) {
    const int line = m_line;
    std::string name;
    ReadToken(kLineNameDelims, name);
    CValues values;
    Skip(true, false);
    // Values are comma-separated up to a carriage return or line feed; "*lbl x,\r\n" gives "x" and
    // an empty value.
    if (m_pos < m_end && *m_pos != '\n') {
        while (true) {
            std::string value;
            ReadUntil(kLineValueDelims, value);
            values.push_back(std::move(value));
            if (m_pos >= m_end) break;
            if (*m_pos == ',') {
                Take(1);
                continue;
            }
            break;
        }
    }
    // After values this takes only the carriage return, so Parse still meets the line feed with
    // m_lineStart at 0 and counts no blank line.
    if (m_pos < m_end) Take(1);  // the terminating carriage return or line feed
    m_tagLine = line;
    OnLine(prefix, name, values);
}

}  // namespace velmora
