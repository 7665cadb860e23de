/*
 * Finds installed font families and the font file for a face name through fontconfig, then opens,
 * sizes and renders that face through FreeType faces shared by a cache. InstalledFamilies and
 * MonospaceFamilies each list their families once per run. MatchFile turns an engine-encoded name
 * into UTF-8 and answers from a process-wide map when it can; otherwise it builds a fontconfig
 * pattern, adding a generic serif or sans-serif family, and the "ja" language for non-ASCII names,
 * when no installed family has the name. Select stores the face, size, style flags and the metrics
 * the face reports, and GetGlyph needs a successful Select before it can render any code.
 */
#include "text/system_font.h"

#include <fontconfig/fontconfig.h>

#include <map>

#include "core/charset.h"
#include "core/encoding.h"
#include "files/native_file.h"
#include "text/face_cache.h"

namespace velmora {

namespace {

// The configuration is loaded on the first call and kept for the rest of the process; a null
// result makes every lookup in this file give an empty result.
FcConfig* Config() {
    static FcConfig* s_config = FcInitLoadConfigAndFonts();
    return s_config;
}

// True when every byte is below 0x80, so an empty string counts as ASCII.
bool IsAscii(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace

namespace {

// The family names of the installed fonts that have the pattern's values.
std::set<std::string> ListFamilies(FcPattern* pattern) {
    std::set<std::string> names;
    FcConfig* config = Config();
    if (!config) return names;
    // Only the family property is requested, so each listed pattern carries just its family names.
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* set = FcFontList(config, pattern, objects);
    for (int i = 0; set && i < set->nfont; ++i) {
        FcChar8* family = nullptr;
        // A font can carry several family names; n walks them until fontconfig stops reporting a
        // match, and the set drops names repeated across fonts.
        for (int n = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, n, &family) == FcResultMatch; ++n)
            names.insert(reinterpret_cast<const char*>(family));
    }
    // FcFontList can return null, so the font set is destroyed only when present, while the object
    // set is always destroyed.
    if (set) FcFontSetDestroy(set);
    FcObjectSetDestroy(objects);
    return names;
}

}  // namespace

const std::set<std::string>& CSystemFont::InstalledFamilies() {
    // An empty pattern matches every installed font; the list is built on the first call, so fonts
    // installed later are not seen.
    static const std::set<std::string> s_families = [] {
        FcPattern* pattern = FcPatternCreate();
        std::set<std::string> names = ListFamilies(pattern);
        FcPatternDestroy(pattern);
        return names;
    }();
    return s_families;
}

const std::set<std::string>& CSystemFont::MonospaceFamilies() {
    static const std::set<std::string> s_families = [] {
        FcPattern* pattern = FcPatternCreate();
        // Limits the listing to fonts whose spacing is monospace.
        FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
        std::set<std::string> names = ListFamilies(pattern);
        FcPatternDestroy(pattern);
        return names;
    }();
    return s_families;
}

std::string CSystemFont::MatchFile(const std::string& name, int charset, int& index) {
    // index is reset first so every early return below leaves face index 0.
    index = 0;
    FcConfig* config = Config();
    // A missing configuration or an empty name returns an empty path and is not cached.
    if (!config || name.empty()) return {};
    const std::string utf8 = EngineToUtf8(name, charset);
    // Matching is slow and the installed fonts do not change while we run.
    static std::map<std::string, std::pair<std::string, int>> s_matches;
    if (auto it = s_matches.find(utf8); it != s_matches.end()) {
        index = it->second.second;
        return it->second.first;
    }
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(utf8.c_str()));
    // An installed family is requested alone. An unknown name containing 明朝 gets serif and, being
    // non-ASCII, the "ja" language; an unknown ASCII name gets only sans-serif.
    if (!InstalledFamilies().count(utf8)) {
        // An unknown name: a Japanese one asks for a Japanese family, and
        // the Mincho faces for a serif one.
        const bool serif = utf8.find("明朝") != std::string::npos || utf8.find("Mincho") != std::string::npos;
        FcPatternAddString(pattern, FC_FAMILY,
                           reinterpret_cast<const FcChar8*>(serif ? "serif" : "sans-serif"));
        if (!IsAscii(utf8)) FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
    }
    // Configuration substitution and then default values must be applied before FcFontMatch, which
    // expects a fully substituted pattern.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    std::string path;
    if (match) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
            path = reinterpret_cast<const char*>(file);
        // A match without a face index leaves index at 0.
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    s_matches.emplace(utf8, std::make_pair(path, index));
    return path;
}

bool CSystemFont::Select(const std::string& name, int /*charset*/, int size, bool bold, bool italic,
                         bool monochrome) {
    // Sizes outside 1 to 255 fail, since the size is stored in a byte.
    if (size <= 0 || size > 255) return true;
    // Selecting the same settings again while a face is loaded succeeds without any work.
    if (m_face && name == m_name && size == m_size && bold == m_bold && italic == m_italic &&
        monochrome == m_monochrome)
        return false;
    int index = 0;
    // The name is decoded with the current code mode, not with the charset argument.
    const std::string path = MatchFile(name, m_codeMode, index);
    if (path.empty()) return true;
    // Installed font files are shared by path and face index; the newline
    // keeps these keys apart from the archive names CFreeTypeFont uses.
    const std::string key = path + '\n' + std::to_string(index);
    std::shared_ptr<CFreeTypeFont::COneFont> face =
        CFaceCache::Get(key, [&]() -> std::shared_ptr<CFreeTypeFont::COneFont> {
            auto data = std::make_shared<std::string>();
            std::string why;
            // A read failure makes the loader return null, which Select treats as a failure.
            if (ReadNativeFile(path, *data, why)) return nullptr;
            return CFreeTypeFont::COneFont::Open(std::move(data), index);
        });
    if (!face) return true;
    // The size is applied before any member changes, so a failure keeps the previous face and
    // settings.
    if (face->SetPixelSize(size)) return true;
    m_face = face;
    m_name = name;
    m_size = uint8_t(size);
    m_bold = bold;
    m_italic = italic;
    m_monochrome = monochrome;
    // m_ascent is set from the baseline before LineMetrics receives it together with the strikeout
    // and underline fields.
    m_ascent = face->Baseline();
    m_spaceWidth = face->AverageWidth();
    face->LineMetrics(m_ascent, m_strikeoutSize, m_strikeoutPosition, m_underlineSize, m_underlinePosition);
    return false;
}

bool CSystemFont::GetGlyph(int code, SGlyph& glyph) {
    if (!m_face || m_codeMode == CHARSET_EUCJP) return true;
    // The size is applied on every call because faces are shared through the cache, and another
    // font object may have set a different size on the same face.
    if (m_face->SetPixelSize(m_size)) return true;
    uint32_t charcode = uint32_t(code);
    // In Shift_JIS mode codes from 0x80 up are converted to Unicode; ASCII codes, and every code
    // in other modes, pass through unchanged.
    if (m_codeMode == CHARSET_SJIS && code >= 0x80) charcode = CodeToUnicode(m_codeMode, code);
    // A code that maps to 0, or one the face cannot render, fails.
    if (charcode == 0 || m_face->Render(charcode, m_bold, m_italic, glyph)) return true;
    // With a space width of 8, code 0x20 advances 8 and the ideographic space 16; any other blank
    // glyph fails.
    if (glyph.width == 0 || glyph.rows == 0) {
        // Blank glyphs: only the two spaces have a width of their own.
        if (code == 0x20)
            glyph.advance = m_spaceWidth;
        else if (IsIdeographicSpaceCode(m_codeMode, code))
            glyph.advance = 2 * m_spaceWidth;
        else
            return true;
        // The glyph is rebuilt with no pixels, keeping only its advance and a cell as tall as the
        // size.
        glyph = SGlyph{nullptr, glyph.advance, m_size, 0, 0, 0, 0, 0, 0};
        return false;
    }
    // Coverage is thresholded in place: 127 becomes 0 and 128 becomes 255.
    if (m_monochrome) {
        uint8_t* p = const_cast<uint8_t*>(glyph.pixels);
        for (int i = 0; i < glyph.rows * glyph.pitch; ++i) p[i] = p[i] >= 128 ? 255 : 0;
    }
    glyph.cellHeight = m_size;
    // Turns the top that Render reports into a distance down from the cell top: an ascent of 14
    // and a top of 10 give 4.
    glyph.top = m_ascent - glyph.top;
    Normalize(glyph);
    // A glyph with zero advance or zero cell height after Normalize counts as a failure.
    return glyph.advance == 0 || glyph.cellHeight == 0;
}

}  // namespace velmora
