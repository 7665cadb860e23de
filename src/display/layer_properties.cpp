/*
 * Turns attribute text from script tags into numbers, colours and number lists, and applies a
 * fixed set of layer properties to a display object. ApplyLayerProperties looks each attribute up
 * by name, converts it with ParseNumber, ParseColor, ParseNumberList or IsTrue, scales some
 * values, and calls the matching setter. An absent attribute leaves that property of the object
 * unchanged.
 */
#include "display/layer_properties.h"

#include <cctype>
#include <cstdlib>

#include "core/hex.h"
#include "core/text_split.h"
#include "display/display_object.h"

namespace velmora {

// Scans the longest decimal prefix by hand and passes only that to strtod: leading whitespace, an
// optional sign, digits, an optional fraction, and an exponent only when digits follow it. For
// example "12.5e3px" gives 12500, "3e" gives 3 and ".5" gives 0.5.
double ParseNumber(const std::string& text) {
    // Only the decimal forms: strtod would also take hexadecimal and words
    // like "inf".
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    const size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    bool digits = false;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, digits = true;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, digits = true;
    }
    // A sign or point with no digit beside it, such as "-.", counts as no number.
    if (!digits) return 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) {
            while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
            i = j;
        }
    }
    return std::strtod(text.substr(start, i - start).c_str(), nullptr);
}

namespace {

size_t HexStart(const std::string& text) {
    return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? 2 : 0;
}

}  // namespace

bool IsSixDigitColor(const std::string& text) {
    return text.size() - HexStart(text) == 6;
}

uint32_t ParseColor(const std::string& text) {
    uint32_t value = 0;
    // Stops at the first character that is not a hex digit. Past eight digits the left shift drops
    // the high ones, so only the last eight count.
    for (size_t i = HexStart(text); i < text.size() && HexValue(text[i]) >= 0; ++i)
        value = value << 4 | static_cast<uint32_t>(HexValue(text[i]));
    // The six-digit test counts every character after the prefix, not just the digits read.
    // "0xFF8000" gives 0xFFFF8000, while "80FF8000" keeps its own alpha byte.
    return IsSixDigitColor(text) ? value | 0xFF000000u : value;
}

std::vector<double> ParseNumberList(const std::string& text, int charset) {
    std::vector<double> numbers;
    // Each item is parsed on its own, so an item that is not a number becomes 0 rather than being
    // dropped; charset is passed on to the splitter.
    for (const std::string& item : SplitEscaped(text, ",", "\\", charset))
        numbers.push_back(ParseNumber(item));
    return numbers;
}

void ApplyLayerProperties(IDisplayObject& object, const TTagAttributes& attributes, int charset) {
    auto get = [&](const char* name) -> const CAttributeText* {
        auto it = attributes.find(name);
        return it == attributes.end() ? nullptr : &it->second;
    };
    auto number = [&](const char* name, auto&& apply) {
        if (const CAttributeText* v = get(name)) apply(static_cast<float>(ParseNumber(*v)));
    };
    auto flag = [&](const char* name, auto&& apply) {
        if (const CAttributeText* v = get(name)) apply(IsTrue(*v));
    };
    number("left", [&](float v) { object.SetLeft(v); });
    number("top", [&](float v) { object.SetTop(v); });
    // Alpha is written out of 255 and stored as a fraction: "128" becomes about 0.502.
    if (const CAttributeText* v = get("alpha")) object.SetAlpha(static_cast<float>(ParseNumber(*v) / 255.0));
    number("anchorx", [&](float v) { object.SetAnchorX(v); });
    number("anchory", [&](float v) { object.SetAnchorY(v); });
    number("rotate", [&](float v) { object.SetRotate(v); });
    // The scales are percentages: "150" becomes 1.5.
    if (const CAttributeText* v = get("xscale"))
        object.SetXScale(static_cast<float>(ParseNumber(*v) / 100.0));
    if (const CAttributeText* v = get("yscale"))
        object.SetYScale(static_cast<float>(ParseNumber(*v) / 100.0));
    flag("reversex", [&](bool v) { object.SetReverseX(v); });
    flag("reversey", [&](bool v) { object.SetReverseY(v); });
    if (const CAttributeText* v = get("clip")) {
        const std::vector<double> n = ParseNumberList(*v, charset);
        // A clip needs exactly four numbers; any other count leaves the clip as it was.
        if (n.size() == 4)
            object.SetClip(TRectF(static_cast<float>(n[0]), static_cast<float>(n[1]),
                                  static_cast<float>(n[2]), static_cast<float>(n[3])));
    }
    if (const CAttributeText* v = get("layermode")) {
        static const std::pair<const char*, int> kModes[] = {{"normal", LAYERMODE_NORMAL},
                                                             {"add", LAYERMODE_ADD},
                                                             {"multiply", LAYERMODE_MULTIPLY},
                                                             {"screen", LAYERMODE_SCREEN}};
        // Names must match exactly; an unknown mode name changes nothing.
        for (const auto& [name, mode] : kModes)
            if (*v == name) object.SetLayerMode(mode);
    }
    flag("negative", [&](bool v) { object.SetNegative(v); });
    flag("grayscale", [&](bool v) { object.SetGrayscale(v); });
    if (const CAttributeText* v = get("colormultiply"))
        object.SetColorMultiply(static_cast<int>(ParseColor(*v) & 0xFFFFFF));
    flag("visible", [&](bool v) { object.SetVisible(v); });
}

}  // namespace velmora
