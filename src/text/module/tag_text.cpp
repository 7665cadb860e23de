/*
 * Turns tags back into the comma text form. TagText writes any tag's name and attributes.
 * FontTagText writes a CFontProperty as a font tag carrying every property, scaling stored
 * fractions back to tag units. Both pass each value through Escape, and numbers and colours are
 * formatted by Number and Color.
 */
#include "text/module/tag_text.h"

#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace velmora {

namespace {

// Only commas are escaped. For example, "a,b" becomes "a\,b".
std::string Escape(const std::string& value) {
    std::string out;
    for (char c : value) {
        if (c == ',') out += '\\';
        out += c;
    }
    return out;
}

// Whole numbers without a fraction, others with what they need.
std::string Number(float value) {
    char buffer[32];
    // For example, 12.0f writes "12" and 0.5f writes "0.5". The 1e9 bound keeps the int cast in
    // range, so 1e10f goes to %g and writes "1e+10".
    if (std::nearbyint(value) == value && std::fabs(value) < 1e9f)
        std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(value));
    else
        std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(value));
    return buffer;
}

std::string Color(int rgb) {
    char buffer[16];
    // Only the low 24 bits are written as six hex digits. For example, 255 gives "0x0000ff" and
    // 0xFF123456 gives "0x123456".
    std::snprintf(buffer, sizeof buffer, "0x%06x", static_cast<unsigned>(rgb) & 0xFFFFFFu);
    return buffer;
}

}  // namespace

std::string TagText(const CScriptBlock& tag) {
    std::string out = tag.GetName();
    // Each attribute adds ",name,value", and only the value is escaped. For example, a tag font
    // with size 24 gives "font,size,24".
    for (const auto& [name, value] : tag.Attributes()) out += "," + name + "," + Escape(value);
    return out;
}

std::string FontTagText(const CFontProperty& f) {
    // Modes 0 and 3 both write "normal"; a layerMode outside 0 to 4 also writes "normal".
    static const char* const kModes[] = {"normal", "add", "multiply", "normal", "screen"};
    static const char* const kAligns[] = {"left", "center", "right", "equalize"};
    static const std::pair<int, const char*> kStyles[] = {
        {CFontProperty::STYLE_SHADOW, "shadow"},       {CFontProperty::STYLE_OUTLINE, "outline"},
        {CFontProperty::STYLE_BOLD, "bold"},           {CFontProperty::STYLE_ITALIC, "italic"},
        {CFontProperty::STYLE_UNDERLINE, "underline"}, {CFontProperty::STYLE_STRIKEOUT, "strikeout"}};
    std::string style;
    // Set flags are joined in table order. For example, shadow and bold give "shadow,bold", which
    // the escape at the end writes as "shadow\,bold".
    for (const auto& [flag, word] : kStyles) {
        if (!(f.style & flag)) continue;
        if (!style.empty()) style += ",";
        style += word;
    }
    // Alphas are stored as 0 to 1 and scales as factors, so they are written times 255 and times
    // 100. For example, alpha 0.5 gives "127.5" and xscale 1 gives "100".
    const std::vector<std::pair<const char*, std::string>> values = {
        {"left", Number(f.left)},
        {"top", Number(f.top)},
        {"width", Number(f.width)},
        {"height", Number(f.height)},
        {"entirealpha", Number(f.entireAlpha * 255)},
        {"entireanchorx", Number(f.entireAnchorX)},
        {"entireanchory", Number(f.entireAnchorY)},
        {"entirerotate", Number(f.entireRotate)},
        {"alpha", Number(f.alpha * 255)},
        {"rotate", Number(f.rotate)},
        {"size", std::to_string(f.size)},
        {"rubysize", std::to_string(f.rubySize)},
        {"spacetop", Number(f.spaceTop)},
        {"spacemiddle", Number(f.spaceMiddle)},
        {"spacebottom", Number(f.spaceBottom)},
        {"kerning", Number(f.kerning)},
        {"rubykerning", Number(f.rubyKerning)},
        {"entirexscale", Number(f.entireXScale * 100)},
        {"entireyscale", Number(f.entireYScale * 100)},
        {"xscale", Number(f.xscale * 100)},
        {"yscale", Number(f.yscale * 100)},
        {"color", Color(f.color)},
        {"shadowcolor", Color(f.shadowColor)},
        {"outlinecolor", Color(f.outlineColor)},
        {"face", f.face},
        {"rubyface", f.rubyFace},
        {"anchorcenter", f.anchorCenter ? "1" : "0"},
        {"visible", f.visible ? "1" : "0"},
        {"vertical", f.vertical ? "1" : "0"},
        {"hung", f.hung ? "1" : "0"},
        {"layermode", f.layerMode >= 0 && f.layerMode <= 4 ? kModes[f.layerMode] : "normal"},
        {"align", f.align >= 0 && f.align <= 3 ? kAligns[f.align] : "left"},
        {"style", style},
    };
    std::string out = "font";
    for (const auto& [name, value] : values) out += std::string(",") + name + "," + Escape(value);
    return out;
}

}  // namespace velmora
