// Tags as text in the comma form the tag tag runs: the name, then for each
// attribute in name order its name and value, with commas in values
// escaped by a backslash. A font-stack entry is written as the font tag
// that sets every one of its properties.
#pragma once

#include <string>

#include "core/script_block.h"
#include "text/font_property.h"

namespace velmora {

std::string TagText(const CScriptBlock& tag);
std::string FontTagText(const CFontProperty& font);

}  // namespace velmora
