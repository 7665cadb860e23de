// The current style of a text layer: the text box, the whole-text and
// per-character transforms, the faces, sizes, spacing, colours, alignment,
// style flags and writing direction. Tags set it through attribute names.
#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <string>

#include "core/charset.h"
#include "core/serializer.h"
#include "core/tag_attributes.h"

namespace velmora {

class CFontProperty : public ISyncable {
public:
    enum EStyle : int {
        STYLE_SINGLE = 1,
        STYLE_SHADOW = 2,
        STYLE_OUTLINE = 4,
        STYLE_BOLD = 8,
        STYLE_ITALIC = 16,
        STYLE_UNDERLINE = 32,
        STYLE_STRIKEOUT = 64,
    };
    enum EAlign : int { ALIGN_LEFT = 0, ALIGN_CENTER = 1, ALIGN_RIGHT = 2, ALIGN_EQUALIZE = 3 };

    // The default face names ("ＭＳ ゴシック") are given in charset.
    explicit CFontProperty(int charset = CHARSET_UTF8);

    // Sets one attribute from its text; true when the name is not a font attribute.
    bool SetAttribute(const std::string& name, const std::string& value);
    // Sets the attributes present in the map; the others stay as they are.
    void SetAttributes(const std::map<std::string, std::string>& attributes);
    // A tag's attributes (a template, so that a braced list still means the map).
    template <class TAttributes>
    requires std::same_as<TAttributes, CTagAttributes>
    void SetAttributes(const TAttributes& attributes) {
        for (const auto& [name, value] : attributes) SetAttribute(name, value);
    }
    // The style flags of a comma-separated list of style words.
    static int ParseStyle(const std::string& list);

    bool Sync(CSerializer& serializer) override;

    // Every attribute equal.
    bool operator==(const CFontProperty& other) const;

    float left = 0, top = 0, width = 640, height = 480;
    float entireAnchorX = 0, entireAnchorY = 0;
    bool anchorCenter = true;
    float entireAlpha = 1, entireXScale = 1, entireYScale = 1, entireRotate = 0;
    int layerMode = 0;
    bool visible = true;
    float alpha = 1, xscale = 1, yscale = 1, rotate = 0;
    std::string face;
    std::string rubyFace;
    uint8_t size = 24;
    uint8_t rubySize = 8;
    float spaceTop = 0, spaceMiddle = 0, spaceBottom = 0;
    float kerning = 0, rubyKerning = 0;
    int color = 0xFFFFFF, shadowColor = 0, outlineColor = 0;
    int align = ALIGN_LEFT;
    int style = 0;
    bool vertical = false;
    bool hung = true;

    bool Shadow() const { return style & STYLE_SHADOW; }
    bool Outline() const { return style & STYLE_OUTLINE; }
    // The height of a line of this style without ruby text or glyphs.
    float LineHeight() const {
        return float(rubySize) + spaceTop + spaceMiddle + float(size) + spaceBottom +
               (Shadow() ? 2.0f : 0.0f) + (Outline() ? 4.0f : 0.0f);
    }
};

}  // namespace velmora
