/*
 * Returns a shared empty string for an absent key, so no reference dangles.
 */
#include "script/script_block.h"

namespace velmora {

const std::string& CScriptBlock::Get(const std::string& key) const {
    static const std::string empty;
    auto it = m_attributes.find(key);
    return it == m_attributes.end() ? empty : it->second;
}

}  // namespace velmora
