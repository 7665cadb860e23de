// FreeType faces opened once and kept for the whole process, shared by every
// font that asks for the same key. A user of a shared face sets its own pixel
// size again before each use.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "text/free_type_font.h"

namespace velmora {

class CFaceCache {
public:
    using TFace = std::shared_ptr<CFreeTypeFont::COneFont>;

    // The face kept under key; on a miss, the face open returns, kept unless
    // it is null (so a failed open is tried again next time).
    static TFace Get(const std::string& key, const std::function<TFace()>& open);
    // The face kept under key, or null; nothing is opened.
    static TFace Find(const std::string& key);
    // Forgets every face; fonts that selected one keep theirs.
    static void Clear();
    // Forgets the face of one key (its file changed); fonts that selected
    // it open it again before their next glyph. True when none was kept.
    static bool Forget(const std::string& key);
    // Counts the Forget calls: a font whose face is older opens it again.
    static unsigned Generation();
    // The keys of the faces kept.
    static std::vector<std::string> Keys();
};

}  // namespace velmora
