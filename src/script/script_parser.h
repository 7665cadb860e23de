// The generic tag-script scanner.
//
// CScriptParser walks the source once, recognising command characters,
// bracket tags, labels and line tags at the start of a line, text, escapes and
// comments, and reports each through a virtual hook. It produces nothing by
// itself: CVelmoraParser turns the hooks into tags. All delimiter tests step
// over whole multi-byte characters of the parser's charset, so a Shift_JIS
// trail byte equal to '\' or ']' is never taken for a delimiter.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/script_block.h"

namespace velmora {

class CScriptParser {
public:
    using CValues = std::vector<std::string>;

    // One tag's attributes as read, in source order; a name given again
    // replaces its value. Kept from tag to tag, so once warm reading them
    // allocates nothing.
    class CAttributes {
    public:
        using CItem = std::pair<std::string, std::string>;
        bool empty() const { return m_size == 0; }
        size_t size() const { return m_size; }
        void clear() { m_size = 0; }
        const CItem* begin() const { return m_items.data(); }
        const CItem* end() const { return m_items.data() + m_size; }
        // The value, null when the name is absent.
        const std::string* Find(std::string_view key) const {
            for (const CItem& item : *this)
                if (item.first == key) return &item.second;
            return nullptr;
        }
        // The value of key, added empty when missing.
        std::string& operator[](std::string_view key) {
            for (size_t i = 0; i < m_size; ++i)
                if (m_items[i].first == key) return m_items[i].second;
            if (m_size == m_items.size()) m_items.emplace_back();
            CItem& item = m_items[m_size++];
            item.first.assign(key);
            item.second.clear();
            return item.second;
        }

    private:
        std::vector<CItem> m_items;
        size_t m_size = 0;
    };

    // A 256-entry byte table, used for every delimiter set.
    class CCharSet {
    public:
        CCharSet() { m_bits.fill(false); }
        explicit CCharSet(std::string_view chars);
        bool operator[](unsigned char c) const { return m_bits[c]; }
        void Set(unsigned char c, bool on = true) { m_bits[c] = on; }
        void Clear() { m_bits.fill(false); }

    private:
        std::array<bool, 256> m_bits;
    };

    explicit CScriptParser(int charset);
    virtual ~CScriptParser() = default;

    // Starts at the first character, line 1, at the start of a line. The text
    // must outlive parsing.
    virtual void SetSource(std::string_view text);
    virtual int GetCharset() const { return m_charset; }
    virtual void SetCharset(int charset);
    virtual void Parse();

    int GetLine() const { return m_line; }

protected:
    // Hooks; the base class ignores all of them.
    virtual void OnCommandChar(char) {}
    virtual void OnLine(char /*prefix*/, std::string& /*name*/, CValues& /*values*/) {}
    virtual void OnTag(char /*open*/, char /*close*/, std::string& /*name*/, CAttributes& /*attrs*/) {}
    virtual void OnLineHead() {}
    // leadingSpaces: how many of the text's leading spaces the source wrote
    // unescaped (only those may be removed; "\ " keeps its space).
    virtual void OnText(std::string& /*text*/, size_t /*leadingSpaces*/) {}
    // last: the last character of the line's text (whole multi-byte character).
    virtual void OnLineEnd(std::string_view /*last*/) {}
    virtual void OnBlankLine() {}
    // Something opened on line and never closed: opened as the source shows
    // it ("[lyc", "/*"), closer what it lacks; dropped when a tag is lost.
    virtual void OnUnclosed(int /*line*/, const std::string& /*opened*/, const std::string& /*closer*/,
                            bool /*dropped*/) {}
    // Bytes that form no UTF-8 character (reported once a line).
    virtual void OnInvalidBytes(int /*line*/, std::string_view /*bytes*/) {}

    virtual void ParseLine(char prefix);
    virtual void ParseTag(char open);
    virtual void ParseText();
    // Removes tabs, carriage returns, comments and optionally spaces and line
    // feeds; true when anything was removed.
    virtual bool Skip(bool spaces, bool lineFeeds);
    // Raw text up to a delimiter; '\' takes the next character literally.
    virtual void ReadUntil(const CCharSet& delimiters, std::string& out);
    // As ReadUntil, also stopping where a comment starts.
    virtual void ReadToken(const CCharSet& delimiters, std::string& out);

    bool AtEnd() const { return m_pos >= m_end; }
    // Length of the character at the position; never past the end, and never
    // taking a byte that cannot belong to the character (so a line feed is
    // never swallowed and the line count stays right).
    size_t CharLen() const;
    // As CharLen, for script text: a malformed UTF-8 character is reported.
    // Comments and Lua code are not read as characters, so they are not checked.
    size_t CheckedCharLen();
    // Steps over n bytes of one character, keeping the line counters.
    void Take(size_t n);
    size_t CommentLength(bool& block) const;

    // Character tables.
    CCharSet m_commandChars;
    CCharSet m_lineStartChars;
    std::array<char, 256> m_closeFor{};  // bracket pairs: open -> close, 0 when none
    std::vector<std::string> m_lineComments;
    std::vector<std::pair<std::string, std::string>> m_blockComments;
    CCharSet m_commentFirst;
    char m_escape = '\\';
    bool m_letterLines = true;

    // Source state.
    const char* m_start = nullptr;
    const char* m_pos = nullptr;
    const char* m_end = nullptr;
    int m_line = 1;
    int m_lineStart = 1;  // line feeds since the last other character
    int m_tagLine = 0;    // line of the tag being handed to OnTag/OnLine
    // The last line whose malformed bytes were reported.
    int m_invalidLine = 0;
    int m_charset;

private:
    void RebuildTextStops();
    void ReadRaw(const CCharSet& delimiters, std::string& out, bool stopAtComment);

    CCharSet m_textStops;  // bytes that end a run of plain text
    CCharSet m_rawStops;   // bytes that end a run inside names and values
    // Scratch kept between tags so that reading allocates only what is kept.
    CAttributes m_spareAttributes;
    std::string m_spareText, m_key, m_value;
};

}  // namespace velmora
