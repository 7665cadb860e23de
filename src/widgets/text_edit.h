// The line of text an edit box holds: UTF-8 characters, the caret between
// them and the input method's composition at the caret. It takes only
// well-formed UTF-8 without control characters, and only characters the
// engine charset can store, so what the player sees is what a script gets;
// it never grows past its character limit or past what fits the box.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class CTextEdit {
public:
    enum EKey {
        KEY_BACKSPACE = 8,
        KEY_END = 35,
        KEY_HOME = 36,
        KEY_LEFT = 37,
        KEY_RIGHT = 39,
        KEY_DELETE = 46
    };
    // Whether a text (UTF-8) still fits the box.
    using TFits = std::function<bool(std::string_view)>;

    CTextEdit(int charset, size_t maxChars, TFits fits = nullptr);

    // Replaces the text (taken as typed text is) and puts the caret at its end.
    void SetText(std::string_view utf8);
    // Committed text at the caret. Typing stops at the first character that
    // would pass a limit; malformed bytes, control characters and characters
    // the charset cannot hold are dropped.
    void Insert(std::string_view utf8);
    // The composition under way (empty when it ended); cursor in characters.
    void SetComposition(std::string_view utf8, int cursor);
    // Backspace, Delete, Left, Right, Home and End; false for other keys.
    bool Key(int key);

    std::string Text() const;
    size_t Length() const { return m_chars.size(); }
    size_t Caret() const { return m_caret; }
    const std::vector<std::string>& Chars() const { return m_chars; }
    const std::vector<std::string>& Composition() const { return m_composition; }
    size_t CompositionCursor() const { return m_compositionCursor; }
    bool Composing() const { return !m_composition.empty(); }

private:
    // The acceptable characters of text, in order.
    std::vector<std::string> Filter(std::string_view utf8, size_t limit) const;

    int m_charset;
    size_t m_maxChars;
    TFits m_fits;
    std::vector<std::string> m_chars;
    size_t m_caret = 0;
    std::vector<std::string> m_composition;
    size_t m_compositionCursor = 0;
};

}  // namespace velmora
