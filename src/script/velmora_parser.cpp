/*
 * Turns script text into a flat tag list, a label table and warnings by handling the scanning
 * callbacks of CScriptParser. Tag names are interned, and attributes are kept sorted by key in a
 * per-script arena. If/elseif/else chains and loops become jump targets in each tag's index
 * attribute, patched when the closing tag arrives. Directives starting with '&' change how later
 * lines are read and what text is inserted at line heads, line ends and blank lines. Inserted text
 * is reparsed by this same parser, so SetSource and Parse skip their setup and end checks while it
 * runs.
 */
#include "script/velmora_parser.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/charset.h"
#include "core/encoding.h"

namespace velmora {

namespace {

const char kNoTagIni[] =
    "スクリプト内にラインタグを見つけましたが、タグ設定ファイルが見つからないため、無視されます。";
const char kNoTagEntry[] =
    "スクリプト内にラインタグを見つけましたが、タグ設定ファイルに該当のタグの設定が見つからないか、不足してい"
    "るた"
    "め、無視されます。";
const char kElseIfWithoutIf[] = "elseif に対応する if が見つかりません。";
const char kElseIfAfterElse[] = "else の次に elseif がきています。";
const char kElseWithoutIf[] = "else に対応する if が見つかりません。";
const char kElseAfterElse[] = "else の次に else がきています。";
const char kEndIfWithoutIf[] = "/if に対応する if が見つかりません。";
const char kEndLoopWithoutLoop[] = "/loop に対応する loop が見つかりません。";
const char kBadScpMode[] = "&scpsupport modeパラメータが不正です。";
const char kUnknownDirective1[] = "未知のプリプロセッサ ";
const char kUnknownDirective2[] = " が見つかりました。無視されます。";
const char kMatching[] = " に対応する ";
const char kNotFoundDropped[] = " が見つからないため、このタグは無視されます。";
const char kNotFound[] = " が見つかりません。";
const char kIfWithoutEnd[] = "if に対応する /if が見つかりません。";
const char kLoopWithoutEnd[] = "loop に対応する /loop が見つかりません。";
const char kLuaWithoutEnd[] = "[lua] に対応する [/lua] が見つかりません。";
const char kInvalidUtf8[] = "UTF-8 として読めないバイトがあります。";

const char kLuaEnd[] = "[/lua]";

std::string Attr(const CScriptParser::CAttributes& attrs, const char* key) {
    const std::string* value = attrs.Find(key);
    return value ? *value : std::string();
}

}  // namespace

CVelmoraParser::CVelmoraParser(std::shared_ptr<const CIni> tagIni, int charset)
    : CScriptParser(charset), m_tagIni(std::move(tagIni)) {}

void CVelmoraParser::SetSource(std::string_view text) {
    CScriptParser::SetSource(text);
    // While inserted text is parsed, the arena and tag list belong to the outer source, so nothing
    // is reset or reserved.
    if (m_inserting) return;
    if (!m_result.arena) m_result.arena = std::make_shared<CTagArena>(ArenaChunkSize(text.size()));
    // Room for about one tag per line, bracket and command character, so that
    // a long script does not move its tag list again and again.
    size_t estimate = 1;
    // Example: "a\n[b]@c" gives 1 + 1 + 1 + 1 = 4.
    for (char c : text) estimate += c == '\n' || c == '[' || c == '@';
    m_result.tags.reserve(m_result.tags.size() + estimate);
}

void CVelmoraParser::Parse() {
    CScriptParser::Parse();
    if (m_inserting) return;
    // Blocks still open when the source ends are reported here, one warning per if chain and per
    // loop, at the line of the opening tag.
    for (const SIfChain& chain : m_ifs) Warn(chain.line, kIfWithoutEnd);
    for (size_t loop : m_loops) Warn(m_result.tags[loop].GetLine(), kLoopWithoutEnd);
    // The estimate counted every bracket; the script keeps only what it uses.
    if (m_result.tags.capacity() - m_result.tags.size() > m_result.tags.size() / 8)
        m_result.tags.shrink_to_fit();
}

CParsedScript CVelmoraParser::ParseScript(std::string_view text, std::shared_ptr<const CIni> tagIni,
                                          int charset) {
    CVelmoraParser parser(std::move(tagIni), charset);
    parser.SetSource(text);
    parser.Parse();
    return parser.TakeResult();
}

const std::string* CVelmoraParser::Intern(std::string_view name) {
    // This is a small direct-mapped cache keyed by length and end bytes: "if" gives 2*7 + 'i'*3 +
    // 'f' = 14 + 315 + 102 = 431 before the modulo. A hit still compares the text, so a collision
    // only costs a map lookup.
    size_t slot = name.size() * 7;
    if (!name.empty())
        slot += static_cast<unsigned char>(name.front()) * 3 + static_cast<unsigned char>(name.back());
    const std::string*& recent = m_recentNames[slot % m_recentNames.size()];
    if (recent && *recent == name) return recent;
    // Names repeat: look each up once per parser instead of in the shared table.
    auto it = m_names.find(name);
    // Each name is resolved in the shared table once per parser, and the pointer it returns is
    // reused by every tag with that name.
    if (it == m_names.end()) it = m_names.emplace(std::string(name), InternName(name)).first;
    recent = it->second;
    return recent;
}

void CVelmoraParser::AddAttribute(std::string_view key, std::string_view value) {
    const STagAttribute stored{std::string_view(*Intern(key)), m_result.arena->Copy(value)};
    // Insertion sort: a tag has a handful of attributes.
    auto at = m_emitted.end();
    // Scanning from the back with a strict comparison puts a new key after any equal keys already
    // present, which keeps m_emitted sorted.
    while (at != m_emitted.begin() && std::string_view((at - 1)->first) > std::string_view(stored.first))
        --at;
    m_emitted.insert(at, stored);
}

size_t CVelmoraParser::EmitAdded(std::string_view name, int line) {
    m_result.tags.emplace_back(std::string_view(), CTagAttributes::InArena(*m_result.arena, m_emitted), line);
    m_result.tags.back().SetInternedName(Intern(name));
    m_emitted.clear();
    return m_result.tags.size() - 1;
}

size_t CVelmoraParser::Emit(std::string_view name, std::span<const STagAttribute> attrs, int line) {
    for (const STagAttribute& attr : attrs) AddAttribute(attr.first, attr.second);
    return EmitAdded(name, line);
}

size_t CVelmoraParser::Emit(std::string_view name, const CAttributes& attrs, int line) {
    for (const auto& [key, value] : attrs) AddAttribute(key, value);
    return EmitAdded(name, line);
}

void CVelmoraParser::SetIndex(size_t tag, size_t target) {
    // The tag's other attributes stay where they are in the arena.
    CScriptBlock& block = m_result.tags[tag];
    const std::string index = std::to_string(target);
    std::vector<STagAttribute> items;
    for (const STagAttribute& attr : block.Attributes())
        if (std::string_view(attr.first) != kAttrIndex) items.push_back(attr);
    STagAttribute added{std::string_view(*Intern(kAttrIndex)), m_result.arena->Copy(index)};
    auto at = std::lower_bound(items.begin(), items.end(), added, [](const auto& a, const auto& b) {
        return std::string_view(a.first) < std::string_view(b.first);
    });
    items.insert(at, added);
    block.Attributes() = CTagAttributes::InArena(*m_result.arena, items);
}

void CVelmoraParser::Warn(int line, const std::string& utf8Before, const std::string& engineText,
                          const std::string& utf8After) {
    auto engine = [this](const std::string& s) {
        // Message parts given in UTF-8 are converted unless the script is already UTF-8;
        // engineText is joined unchanged.
        return m_charset == CHARSET_UTF8 ? s : Utf8ToEngine(s, m_charset);
    };
    m_result.warnings.push_back("(" + std::to_string(line) + "): " + engine(utf8Before) + engineText +
                                engine(utf8After));
}

void CVelmoraParser::OnUnclosed(int line, const std::string& opened, const std::string& closer,
                                bool dropped) {
    if (AtEnd()) m_result.endsOpen = true;
    Warn(line, std::string(), opened, kMatching + closer + (dropped ? kNotFoundDropped : kNotFound));
}

void CVelmoraParser::OnInvalidBytes(int line, std::string_view bytes) {
    std::string shown;
    for (unsigned char b : bytes) {
        char hex[8];
        // Example: the bytes E3 81 show as "0xE3 0x81", with a space before every byte except the
        // first.
        std::snprintf(hex, sizeof hex, "%s0x%02X", shown.empty() ? "" : " ", b);
        shown += hex;
    }
    Warn(line, kInvalidUtf8 + ("(" + shown + ")"));
}

void CVelmoraParser::OnCommandChar(char ch) {
    Emit(std::string_view(&ch, 1), {}, m_line);
}

void CVelmoraParser::OnLine(char prefix, std::string& name, CValues& values) {
    if (prefix == '*') {
        // A label points at the index the next emitted tag will receive.
        m_result.labels[name] = static_cast<unsigned>(m_result.tags.size());
        return;
    }
    if (name.empty()) return;
    CAttributes& attrs = m_lineAttributes;
    attrs.clear();
    if (!values.empty()) {
        if (!m_tagIni) {
            Warn(m_tagLine, kNoTagIni);
            return;
        }
        // Each positional value is stored under the key that the tag ini gives for this tag name
        // and position "0", "1" and so on. A missing ini or a missing key drops the whole line
        // with a warning.
        for (size_t i = 0; i < values.size(); ++i) {
            std::string key = m_tagIni->GetString(name, std::to_string(i));
            if (key.empty()) {
                Warn(m_tagLine, kNoTagEntry);
                return;
            }
            attrs[key] = std::move(values[i]);
        }
    }
    OnTag(prefix, 0, name, attrs);
}

void CVelmoraParser::OnTag(char, char, std::string& name, CAttributes& attrs) {
    const int line = m_tagLine;
    if (name[0] == '&') {
        Directive(name, attrs);
    } else if (name == "if") {
        // The chain remembers the tag whose index must point at the next branch, and the gotos
        // that leave each finished branch.
        m_ifs.push_back({line, m_result.tags.size(), {}, false});
        Emit(name, attrs, line);
    } else if (name == "elseif") {
        if (m_ifs.empty()) return Warn(line, kElseIfWithoutIf);
        SIfChain& chain = m_ifs.back();
        if (chain.pastElse) return Warn(line, kElseIfAfterElse);
        // Example: if at 0, body 1, goto 2, elseif 3, body 4, goto 5, else body 6, then /if. The
        // if jumps to 3, the elseif to 6, and both gotos to 7.
        chain.exits.push_back(Emit(kTagGoto, {}, line));
        SetIndex(chain.openTag, m_result.tags.size());
        chain.openTag = m_result.tags.size();
        Emit(name, attrs, line);
    } else if (name == "else") {
        if (m_ifs.empty()) return Warn(line, kElseWithoutIf);
        SIfChain& chain = m_ifs.back();
        if (chain.pastElse) return Warn(line, kElseAfterElse);
        chain.exits.push_back(Emit(kTagGoto, {}, line));
        // No tag is emitted for else itself; the open condition jumps straight to the first tag of
        // the else body.
        SetIndex(chain.openTag, m_result.tags.size());
        chain.pastElse = true;
    } else if (name == "/if") {
        if (m_ifs.empty()) return Warn(line, kEndIfWithoutIf);
        const SIfChain& chain = m_ifs.back();
        const size_t next = m_result.tags.size();
        // Without an else, the last open condition jumps past the chain; with one, it already
        // points at the else body.
        if (!chain.pastElse) SetIndex(chain.openTag, next);
        for (size_t exit : chain.exits) SetIndex(exit, next);
        m_ifs.pop_back();
    } else if (name == "loop") {
        m_loops.push_back(m_result.tags.size());
        Emit(name, attrs, line);
    } else if (name == "/loop") {
        if (m_loops.empty()) return Warn(line, kEndLoopWithoutLoop);
        const size_t loop = m_loops.back();
        m_loops.pop_back();
        const std::string index = std::to_string(loop);
        // Example: a loop at 4 with body 5 and 6 emits a goto at 7 back to 4, and the loop's index
        // becomes 8, just after that goto.
        Emit(kTagGoto, {{kAttrIndex, std::string_view(index)}}, line);
        SetIndex(loop, m_result.tags.size());
    } else if (name == "lua") {
        // The script is taken raw up to [/lua], so brackets inside it are not parsed as tags.
        CaptureLua(attrs);
        Emit(name, attrs, line);
    } else {
        Emit(name, attrs, line);
    }
}

void CVelmoraParser::CaptureLua(CAttributes& attrs) {
    const size_t endLength = sizeof(kLuaEnd) - 1;
    const char* start = m_pos;
    while (m_pos < m_end) {
        if (static_cast<size_t>(m_end - m_pos) >= endLength && std::memcmp(m_pos, kLuaEnd, endLength) == 0)
            break;
        Take(CharLen());
    }
    attrs["script"].assign(start, m_pos);
    if (m_pos < m_end) {
        // The closing tag is consumed; without it, the rest of the source has become the script
        // and the result is marked as ending open.
        m_pos += endLength;
    } else {
        Warn(m_tagLine, kLuaWithoutEnd);
        m_result.endsOpen = true;
    }
    m_lineStart = 0;
}

void CVelmoraParser::Directive(const std::string& name, const CAttributes& attrs) {
    if (name == "&linetag") {
        const int allow = CIni::ToInteger(Attr(attrs, "allow"));
        const std::string prefix = Attr(attrs, "prefix");
        m_lineStartChars.Clear();
        m_lineStartChars.Set('*');
        if (allow != 0 && !prefix.empty()) {
            // With a prefix, only its first character starts line tags and letter lines are off;
            // without a prefix, allow alone turns letter lines on or off.
            m_lineStartChars.Set(prefix[0]);
            m_letterLines = false;
        } else {
            m_letterLines = allow != 0;
        }
    } else if (name == "&scpsupport") {
        const std::string mode = Attr(attrs, "mode");
        // No attributes, or mode init, empties the line-end table.
        if (attrs.empty() || mode == "init") {
            m_lineEndTable.clear();
        } else if (mode == "add" || mode == "addsp") {
            const std::string command = Attr(attrs, "command");
            // Entries for one character accumulate: char "x" with commands "l" then "p" gives
            // "[l][p]", and a command starting with '@' adds just "@".
            m_lineEndTable[Attr(attrs, "char")] += command.starts_with('@') ? "@" : "[" + command + "]";
        } else {
            Warn(m_tagLine, kBadScpMode);
        }
    } else if (name == "&autoinsert") {
        const std::string target = Attr(attrs, "target");
        std::string* slot = target == "blankline"  ? &m_insertBlankLine
                            : target == "linehead" ? &m_insertLineHead
                            : target == "lineend"  ? &m_insertLineEnd
                                                   : nullptr;
        if (slot) *slot = Attr(attrs, "command");
    } else {
        Warn(m_tagLine, kUnknownDirective1, name, kUnknownDirective2);
    }
}

void CVelmoraParser::OnText(std::string& text, size_t leadingSpaces) {
    if (text.size() <= leadingSpaces) return;
    Emit("print", {{"data", std::string_view(text).substr(leadingSpaces)}}, m_line);
}

void CVelmoraParser::Insert(const std::string& text) {
    if (m_inserting || text.empty()) return;
    // Parse a copy: the inserted text may itself change the insertion settings.
    const std::string source = text;
    // The scan pointers are saved, pointed at the copy, then restored, so the outer source resumes
    // where it stopped.
    const char* start = m_start;
    const char* pos = m_pos;
    const char* end = m_end;
    m_start = m_pos = source.data();
    m_end = source.data() + source.size();
    m_inserting = true;
    Parse();
    m_inserting = false;
    m_start = start;
    m_pos = pos;
    m_end = end;
}

void CVelmoraParser::OnLineHead() {
    Insert(m_insertLineHead);
}

void CVelmoraParser::OnBlankLine() {
    Insert(m_insertBlankLine);
}

void CVelmoraParser::OnLineEnd(std::string_view last) {
    if (m_inserting) return;
    auto it = m_lineEndTable.find(std::string(last));
    // A character with no entry falls back to the entry with an empty key, if one exists; the
    // lineend text is inserted after either.
    if (it == m_lineEndTable.end()) it = m_lineEndTable.find(std::string());
    if (it != m_lineEndTable.end()) Insert(it->second);
    Insert(m_insertLineEnd);
}

}  // namespace velmora
