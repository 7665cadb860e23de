/*
 * Holds the line as a vector of one-character UTF-8 strings, with a caret index between them and a
 * separate composition vector. Filter is the single gate for both. Insert adds filtered characters
 * at the caret one at a time and undoes the first one that the count limit or the fits callback
 * rejects. Key only moves the caret or erases next to it, and leaves the composition alone.
 */
#include "widgets/text_edit.h"

#include <algorithm>

#include "core/charset.h"
#include "core/encoding.h"

namespace velmora {

namespace {

// A composition longer than this is an input method gone wrong.
constexpr size_t kMaxComposition = 256;

// Decodes one character that Utf8CharLength has already checked, going by its byte count; for
// example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
uint32_t CodePoint(std::string_view ch) {
    const auto b = [&](size_t i) { return uint32_t(static_cast<unsigned char>(ch[i])); };
    switch (ch.size()) {
        case 1:
            return b(0);
        case 2:
            return (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
        case 3:
            return (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
        default:
            return (b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F);
    }
}

}  // namespace

CTextEdit::CTextEdit(int charset, size_t maxChars, TFits fits)
    : m_charset(charset), m_maxChars(maxChars), m_fits(std::move(fits)) {}

std::vector<std::string> CTextEdit::Filter(std::string_view utf8, size_t limit) const {
    std::vector<std::string> out;
    for (size_t pos = 0; pos < utf8.size() && out.size() < limit;) {
        const size_t length = Utf8CharLength(utf8, pos);
        // A malformed byte: only that byte is skipped, and decoding resyncs at the next one.
        if (length == 0) {
            ++pos;
            continue;
        }
        std::string ch(utf8.substr(pos, length));
        pos += length;
        const uint32_t code = CodePoint(ch);
        // Drops C0 controls and DEL through the C1 range, for example a tab (0x09) or U+0085.
        if (code < 0x20 || (code >= 0x7F && code < 0xA0)) continue;
        std::string stored;
        // A true result is a failed conversion, so the character is dropped; with a UTF-8 engine
        // charset no conversion is tried.
        if (m_charset != CHARSET_UTF8 && ConvertEncoding("UTF-8", EngineCharsetName(m_charset), ch, stored))
            continue;
        out.push_back(std::move(ch));
    }
    return out;
}

void CTextEdit::SetText(std::string_view utf8) {
    m_chars.clear();
    m_caret = 0;
    m_composition.clear();
    m_compositionCursor = 0;
    Insert(utf8);
}

void CTextEdit::Insert(std::string_view utf8) {
    // Filter's limit saves work on huge pastes; the size check still stops insertion once text
    // already present plus new characters reaches the limit.
    for (std::string& ch : Filter(utf8, m_maxChars)) {
        if (m_chars.size() >= m_maxChars) return;
        m_chars.insert(m_chars.begin() + std::ptrdiff_t(m_caret), ch);
        // The whole text is measured after each insertion. The first character that overflows is
        // taken out again, which leaves the caret just after the last character kept.
        if (m_fits && !m_fits(Text())) {
            m_chars.erase(m_chars.begin() + std::ptrdiff_t(m_caret));
            return;
        }
        ++m_caret;
    }
}

void CTextEdit::SetComposition(std::string_view utf8, int cursor) {
    m_composition = Filter(utf8, kMaxComposition);
    // The cursor is clamped into 0..size: -3 gives 0, and 10 over four characters gives 4.
    m_compositionCursor = std::min(size_t(std::max(cursor, 0)), m_composition.size());
}

bool CTextEdit::Key(int key) {
    switch (key) {
        case KEY_BACKSPACE:
            // The pre-decrement removes the character before the caret and leaves the caret
            // between the same neighbours.
            if (m_caret > 0) m_chars.erase(m_chars.begin() + std::ptrdiff_t(--m_caret));
            return true;
        case KEY_DELETE:
            if (m_caret < m_chars.size()) m_chars.erase(m_chars.begin() + std::ptrdiff_t(m_caret));
            return true;
        case KEY_LEFT:
            if (m_caret > 0) --m_caret;
            return true;
        case KEY_RIGHT:
            if (m_caret < m_chars.size()) ++m_caret;
            return true;
        case KEY_HOME:
            m_caret = 0;
            return true;
        case KEY_END:
            m_caret = m_chars.size();
            return true;
        default:
            return false;
    }
}

std::string CTextEdit::Text() const {
    std::string text;
    for (const auto& ch : m_chars) text += ch;
    return text;
}

}  // namespace velmora
