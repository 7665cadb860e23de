// The layer property list that scripts give as tag attributes (lyprop,
// anime), and the number and colour forms those attributes use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/tag_attributes.h"

namespace velmora {

class IDisplayObject;

using TTagAttributes = CTagAttributes;

// A decimal number read up to the first character that cannot belong to
// one; no number gives 0.
double ParseNumber(const std::string& text);
// A hexadecimal colour with optional 0x: exactly six digits are RGB with an
// opaque alpha byte, anything else is ARGB as written.
uint32_t ParseColor(const std::string& text);
bool IsSixDigitColor(const std::string& text);
// A comma-separated list of numbers (backslash escapes a comma).
std::vector<double> ParseNumberList(const std::string& text, int charset);
// "0" is false, anything else true.
inline bool IsTrue(const std::string& value) {
    return value != "0";
}

// Applies left, top, alpha, anchorx, anchory, rotate, xscale, yscale,
// reversex, reversey, clip, layermode, negative, grayscale, colormultiply and
// visible, each only when present, in that order. The tag tables declare
// the same list (display/tags/layer_property_attributes.h).
void ApplyLayerProperties(IDisplayObject& object, const TTagAttributes& attributes, int charset);

}  // namespace velmora
