// Fonts installed on the system: families found through fontconfig and
// rasterised with FreeType. A face name that no installed family carries is
// handed to fontconfig's matching, so that the usual Windows face names of
// games ("ＭＳ ゴシック", "ＭＳ 明朝") find a Japanese family of the same kind.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "text/free_type_font.h"

namespace velmora {

// fontconfig starts (and reads its configuration) with the first face
// selected, not with the engine: a game may show no text for a while.
class CSystemFont : public CFont {
public:
    bool Select(const std::string& name, int charset, int size, bool bold, bool italic,
                bool monochrome) override;
    // Fails in code mode 1 (EUC-JP), as installed fonts are addressed by
    // Shift_JIS codes or UTF-16 units.
    bool GetGlyph(int code, SGlyph& glyph) override;

    // The installed family names in UTF-8, enumerated once.
    static const std::set<std::string>& InstalledFamilies();
    // The fixed-pitch ones among them.
    static const std::set<std::string>& MonospaceFamilies();
    // The font file fontconfig picks for a face name (in charset); empty
    // when there is none. index receives the face index inside the file.
    static std::string MatchFile(const std::string& name, int charset, int& index);

private:
    std::shared_ptr<CFreeTypeFont::COneFont> m_face;
    std::string m_name;
    bool m_bold = false;
    bool m_italic = false;
    bool m_monochrome = false;
    int m_ascent = 0;
    int m_spaceWidth = 0;
};

}  // namespace velmora
