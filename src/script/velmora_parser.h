// The engine's script parser: turns one script file into a flat tag list and
// a label table.
//
// On top of CScriptParser it handles labels, line tags shaped by tag.ini, the
// preprocessor directives (&linetag, &scpsupport, &autoinsert), the text
// insertions they set up, the lowering of if/elseif/else/"/if" and
// loop/"/loop" into "\vgoto" jumps with "\vindex" targets, and raw lua blocks.
// Warnings are kept as "(line): message" in the parser's charset: the
// format's own ones, and everything left open (tags, quotes, comments, lua,
// if and loop blocks) or not readable as UTF-8.
#pragma once

#include <array>
#include <initializer_list>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/ini.h"
#include "script/script_parser.h"

namespace velmora {

class CVelmoraParser : public CScriptParser {
public:
    // tagIni: the game's tag.ini, or null when the file is missing.
    CVelmoraParser(std::shared_ptr<const CIni> tagIni, int charset);
    ~CVelmoraParser() override = default;

    void SetSource(std::string_view text) override;
    // Parses the whole source; if and loop blocks still open at its end are
    // warned about.
    void Parse() override;

    // Parses text (in the parser's charset) into a script.
    static CParsedScript ParseScript(std::string_view text, std::shared_ptr<const CIni> tagIni, int charset);

    const std::vector<CScriptBlock>& Tags() const { return m_result.tags; }
    const std::unordered_map<std::string, unsigned>& Labels() const { return m_result.labels; }
    const std::vector<std::string>& Warnings() const { return m_result.warnings; }
    CParsedScript TakeResult() { return std::move(m_result); }

protected:
    void OnCommandChar(char ch) override;
    void OnLine(char prefix, std::string& name, CValues& values) override;
    void OnTag(char open, char close, std::string& name, CAttributes& attrs) override;
    void OnLineHead() override;
    void OnText(std::string& text, size_t leadingSpaces) override;
    void OnLineEnd(std::string_view last) override;
    void OnBlankLine() override;
    void OnUnclosed(int line, const std::string& opened, const std::string& closer, bool dropped) override;
    void OnInvalidBytes(int line, std::string_view bytes) override;

private:
    struct SIfChain {
        int line;                   // line of the if tag
        size_t openTag;             // tag whose "\vindex" is still to be set
        std::vector<size_t> exits;  // "\vgoto" tags leaving the chain
        bool pastElse = false;
    };

    // Adds a tag whose attributes (names unique, in any order) are copied
    // into the script's arena.
    size_t Emit(std::string_view name, std::span<const STagAttribute> attrs, int line);
    size_t Emit(std::string_view name, const CAttributes& attrs, int line);
    size_t Emit(std::string_view name, std::initializer_list<STagAttribute> attrs, int line) {
        return Emit(name, std::span<const STagAttribute>(attrs.begin(), attrs.size()), line);
    }
    // Adds one attribute to the tag EmitAdded makes; names unique.
    void AddAttribute(std::string_view key, std::string_view value);
    size_t EmitAdded(std::string_view name, int line);
    // The one shared copy of a tag or attribute name, through a table of
    // this parser's own (no lock).
    const std::string* Intern(std::string_view name);
    void SetIndex(size_t tag, size_t target);
    // Adds "(line): message"; the message is utf8Before, engineText (already
    // in the parser's charset) and utf8After.
    void Warn(int line, const std::string& utf8Before, const std::string& engineText = std::string(),
              const std::string& utf8After = std::string());
    void Directive(const std::string& name, const CAttributes& attrs);
    void CaptureLua(CAttributes& attrs);
    // Parses inserted source text in place; insertions never nest.
    void Insert(const std::string& text);

    CParsedScript m_result;
    std::shared_ptr<const CIni> m_tagIni;
    std::vector<SIfChain> m_ifs;
    std::vector<size_t> m_loops;
    std::string m_insertBlankLine, m_insertLineHead, m_insertLineEnd;
    std::map<std::string, std::string> m_lineEndTable;  // last character -> insertion ("" = default)
    bool m_inserting = false;
    std::unordered_map<std::string, const std::string*, SNameHash, std::equal_to<>>
        m_names;  // interned names
    // The last names seen, by a cheap hash of their bytes: most lookups end here.
    std::array<const std::string*, 64> m_recentNames{};
    std::vector<STagAttribute> m_emitted;  // scratch for Emit
    CAttributes m_lineAttributes;          // scratch for OnLine
};

}  // namespace velmora
