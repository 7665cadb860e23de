// FreeType faces opened once and kept for the whole process, shared by every
// font that asks for the same key. A user of a shared face sets its own pixel
// size again before each use.
#pragma once

#include <functional>
#include <memory>
#include <string>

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
};

}  // namespace velmora
