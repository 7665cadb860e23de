#include "text/font_property.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <tuple>

#include "core/charset.h"
#include "core/encoding.h"
#include "core/ini.h"

namespace velmora {

namespace {

// "ＭＳ ゴシック" in Shift_JIS.
constexpr const char kDefaultFace[] = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";

float Number(const std::string& s) {
    return std::strtof(s.c_str(), nullptr);
}
bool Flag(const std::string& s) {
    return CIni::ToInteger(s) != 0;
}
uint8_t Byte(const std::string& s) {
    return uint8_t(std::clamp(CIni::ToInteger(s), 0, 255));
}
int Hex(const std::string& s) {
    const char* p = s.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '#') ++p;
    return int(uint32_t(std::strtoul(p, nullptr, 16)));
}

uint32_t Bits(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}
float FromBits(uint32_t v) {
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

}  // namespace

CFontProperty::CFontProperty() {
    const int charset = GetEngineCharset();
    face = charset == CHARSET_SJIS ? std::string(kDefaultFace)
                                   : Utf8ToEngine(EngineToUtf8(kDefaultFace, CHARSET_SJIS), charset);
    rubyFace = face;
}

int CFontProperty::ParseStyle(const std::string& list) {
    static const std::map<std::string, int> words = {
        {"single", STYLE_SINGLE},       {"shadow", STYLE_SHADOW},
        {"outline", STYLE_OUTLINE},     {"bold", STYLE_BOLD},
        {"italic", STYLE_ITALIC},       {"underline", STYLE_UNDERLINE},
        {"strikeout", STYLE_STRIKEOUT}, {"outline_shadow", STYLE_SHADOW | STYLE_OUTLINE}};
    int flags = 0;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        std::string word = list.substr(start, end - start);
        word.erase(0, word.find_first_not_of(" \t"));
        word.erase(word.find_last_not_of(" \t") + 1);
        if (auto it = words.find(word); it != words.end()) flags |= it->second;
        start = end + 1;
    }
    return flags;
}

bool CFontProperty::SetAttribute(const std::string& name, const std::string& v) {
    static const std::map<std::string, float CFontProperty::*> floats = {
        {"left", &CFontProperty::left},
        {"top", &CFontProperty::top},
        {"width", &CFontProperty::width},
        {"height", &CFontProperty::height},
        {"entireanchorx", &CFontProperty::entireAnchorX},
        {"entireanchory", &CFontProperty::entireAnchorY},
        {"entirerotate", &CFontProperty::entireRotate},
        {"rotate", &CFontProperty::rotate},
        {"spacetop", &CFontProperty::spaceTop},
        {"spacemiddle", &CFontProperty::spaceMiddle},
        {"spacebottom", &CFontProperty::spaceBottom},
        {"kerning", &CFontProperty::kerning},
        {"rubykerning", &CFontProperty::rubyKerning}};
    static const std::map<std::string, std::pair<float CFontProperty::*, float>> scaled = {
        {"entirealpha", {&CFontProperty::entireAlpha, 255.0f}},
        {"entirexscale", {&CFontProperty::entireXScale, 100.0f}},
        {"entireyscale", {&CFontProperty::entireYScale, 100.0f}},
        {"alpha", {&CFontProperty::alpha, 255.0f}},
        {"xscale", {&CFontProperty::xscale, 100.0f}},
        {"yscale", {&CFontProperty::yscale, 100.0f}}};
    static const std::map<std::string, bool CFontProperty::*> flags = {
        {"anchorcenter", &CFontProperty::anchorCenter},
        {"visible", &CFontProperty::visible},
        {"vertical", &CFontProperty::vertical},
        {"hung", &CFontProperty::hung}};
    static const std::map<std::string, int CFontProperty::*> colors = {
        {"color", &CFontProperty::color},
        {"shadowcolor", &CFontProperty::shadowColor},
        {"outlinecolor", &CFontProperty::outlineColor}};
    if (auto it = floats.find(name); it != floats.end()) {
        this->*(it->second) = Number(v);
    } else if (auto s = scaled.find(name); s != scaled.end()) {
        this->*(s->second.first) = Number(v) / s->second.second;
    } else if (auto f = flags.find(name); f != flags.end()) {
        this->*(f->second) = Flag(v);
    } else if (auto c = colors.find(name); c != colors.end()) {
        this->*(c->second) = Hex(v);
    } else if (name == "face") {
        face = v;
    } else if (name == "rubyface") {
        rubyFace = v;
    } else if (name == "size") {
        size = Byte(v);
    } else if (name == "rubysize") {
        rubySize = Byte(v);
    } else if (name == "style") {
        style = ParseStyle(v);
    } else if (name == "layermode") {
        static const std::map<std::string, int> modes = {
            {"normal", 0}, {"add", 1}, {"multiply", 2}, {"screen", 4}};
        if (auto m = modes.find(v); m != modes.end()) layerMode = m->second;
    } else if (name == "align") {
        static const std::map<std::string, int> aligns = {{"left", ALIGN_LEFT},
                                                          {"center", ALIGN_CENTER},
                                                          {"right", ALIGN_RIGHT},
                                                          {"equalize", ALIGN_EQUALIZE}};
        if (auto a = aligns.find(v); a != aligns.end()) align = a->second;
    } else {
        return true;
    }
    return false;
}

void CFontProperty::SetAttributes(const std::map<std::string, std::string>& attributes) {
    for (const auto& [name, value] : attributes) SetAttribute(name, value);
}

bool CFontProperty::operator==(const CFontProperty& o) const {
    return std::tie(left, top, width, height, entireAnchorX, entireAnchorY, anchorCenter, entireAlpha,
                    entireXScale, entireYScale, entireRotate, layerMode, visible, alpha, xscale, yscale,
                    rotate, face, rubyFace, size, rubySize, spaceTop, spaceMiddle, spaceBottom, kerning,
                    rubyKerning, color, shadowColor, outlineColor, align, style, vertical, hung) ==
           std::tie(o.left, o.top, o.width, o.height, o.entireAnchorX, o.entireAnchorY, o.anchorCenter,
                    o.entireAlpha, o.entireXScale, o.entireYScale, o.entireRotate, o.layerMode, o.visible,
                    o.alpha, o.xscale, o.yscale, o.rotate, o.face, o.rubyFace, o.size, o.rubySize, o.spaceTop,
                    o.spaceMiddle, o.spaceBottom, o.kerning, o.rubyKerning, o.color, o.shadowColor,
                    o.outlineColor, o.align, o.style, o.vertical, o.hung);
}

void CFontProperty::Serialize(CSerializer& s) const {
    s.WriteIntField(35, 1);
    s.WriteU32Field(3, Bits(left));
    s.WriteU32Field(4, Bits(top));
    s.WriteU32Field(5, Bits(width));
    s.WriteU32Field(6, Bits(height));
    s.WriteU32Field(10, Bits(entireAlpha));
    s.WriteU32Field(7, Bits(entireAnchorX));
    s.WriteU32Field(8, Bits(entireAnchorY));
    s.WriteBoolField(9, anchorCenter);
    s.WriteU32Field(11, Bits(entireXScale));
    s.WriteU32Field(12, Bits(entireYScale));
    s.WriteU32Field(13, Bits(entireRotate));
    s.WriteIntField(14, layerMode);
    s.WriteBoolField(15, visible);
    s.WriteU32Field(16, Bits(alpha));
    s.WriteU32Field(17, Bits(xscale));
    s.WriteU32Field(18, Bits(yscale));
    s.WriteU32Field(19, Bits(rotate));
    s.WriteStringField(1, face);
    s.WriteStringField(2, rubyFace);
    s.WriteByteField(20, size);
    s.WriteByteField(21, rubySize);
    s.WriteU32Field(22, Bits(spaceTop));
    s.WriteU32Field(23, Bits(spaceMiddle));
    s.WriteU32Field(24, Bits(spaceBottom));
    s.WriteU32Field(33, Bits(kerning));
    s.WriteU32Field(34, Bits(rubyKerning));
    s.WriteIntField(25, color);
    s.WriteIntField(26, shadowColor);
    s.WriteIntField(27, outlineColor);
    s.WriteIntField(28, align);
    s.WriteIntField(29, style);
    s.WriteBoolField(30, vertical);
    s.WriteBoolField(31, hung);
}

bool CFontProperty::Deserialize(CSerializer& s) {
    // Missing fields keep their values; only a damaged stream fails.
    int32_t version = 1;
    s.ReadIntField(35, version);
    auto f = [&](uint32_t key, float& field) {
        uint32_t bits;
        if (!s.ReadU32Field(key, bits)) field = FromBits(bits);
    };
    f(3, left);
    f(4, top);
    f(5, width);
    f(6, height);
    f(10, entireAlpha);
    f(7, entireAnchorX);
    f(8, entireAnchorY);
    s.ReadBoolField(9, anchorCenter);
    f(11, entireXScale);
    f(12, entireYScale);
    f(13, entireRotate);
    s.ReadIntField(14, layerMode);
    s.ReadBoolField(15, visible);
    f(16, alpha);
    f(17, xscale);
    f(18, yscale);
    f(19, rotate);
    s.ReadStringField(1, face);
    s.ReadStringField(2, rubyFace);
    s.ReadByteField(20, size);
    s.ReadByteField(21, rubySize);
    f(22, spaceTop);
    f(23, spaceMiddle);
    f(24, spaceBottom);
    f(33, kerning);
    f(34, rubyKerning);
    s.ReadIntField(25, color);
    s.ReadIntField(26, shadowColor);
    s.ReadIntField(27, outlineColor);
    s.ReadIntField(28, align);
    s.ReadIntField(29, style);
    s.ReadBoolField(30, vertical);
    s.ReadBoolField(31, hung);
    return s.Failed();
}

}  // namespace velmora
