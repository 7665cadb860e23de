/*
 * Fills, compares and saves a CFontProperty. Tag attributes arrive as name and text pairs;
 * SetAttribute looks the name up in tables of member pointers grouped by how the text is parsed
 * (plain number, number scaled to a fraction, flag, hex colour) before it tries the special cases.
 * Saving walks kFields, a table of keys and member pointers, and picks the serializer call from
 * each member's type. operator== lists every field itself, so a new member has to be added there,
 * in kFields and, when tags set it, in SetAttribute.
 */
#include "text/font_property.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <variant>

#include "core/charset.h"
#include "core/encoding.h"
#include "core/ini.h"

namespace velmora {

namespace {

// "ＭＳ ゴシック" in Shift_JIS.
constexpr const char kDefaultFace[] = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";

// strtof without an end pointer: text that does not start with a number gives 0, and any trailing
// text is ignored.
float Number(const std::string& s) {
    return std::strtof(s.c_str(), nullptr);
}
bool Flag(const std::string& s) {
    return CIni::ToInteger(s) != 0;
}
// Sizes are clamped rather than wrapped: a value of 300 from ToInteger gives 255, and -4 gives 0.
uint8_t Byte(const std::string& s) {
    return uint8_t(std::clamp(CIni::ToInteger(s), 0, 255));
}
// Skips leading blanks and an optional '#', then reads the rest as hexadecimal: "#FF8000" gives
// 0xFF8000.
int Hex(const std::string& s) {
    const char* p = s.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '#') ++p;
    return int(uint32_t(std::strtoul(p, nullptr, 16)));
}

// Floats are stored as their bit patterns.
void SyncField(CSerializer& s, uint32_t key, float& v) {
    s.SyncFloat(key, v);
}
void SyncField(CSerializer& s, uint32_t key, bool& v) {
    s.SyncBool(key, v);
}
void SyncField(CSerializer& s, uint32_t key, int& v) {
    s.SyncInt(key, v);
}
void SyncField(CSerializer& s, uint32_t key, uint8_t& v) {
    s.SyncByte(key, v);
}
void SyncField(CSerializer& s, uint32_t key, std::string& v) {
    s.SyncString(key, v);
}

// The key of the version written before the fields; it lies outside the field keys 1 to 34.
constexpr uint32_t kVersionKey = 35;

// The saved fields by key, in the order they are written.
struct SField {
    uint32_t key;
    std::variant<float CFontProperty::*, bool CFontProperty::*, int CFontProperty::*,
                 uint8_t CFontProperty::*, std::string CFontProperty::*>
        member;
};
// Each field keeps its key for good. The entries are not in key order, and this order is the order
// in which they are written.
const SField kFields[] = {
    {3, &CFontProperty::left},          {4, &CFontProperty::top},
    {5, &CFontProperty::width},         {6, &CFontProperty::height},
    {10, &CFontProperty::entireAlpha},  {7, &CFontProperty::entireAnchorX},
    {8, &CFontProperty::entireAnchorY}, {9, &CFontProperty::anchorCenter},
    {11, &CFontProperty::entireXScale}, {12, &CFontProperty::entireYScale},
    {13, &CFontProperty::entireRotate}, {14, &CFontProperty::layerMode},
    {15, &CFontProperty::visible},      {16, &CFontProperty::alpha},
    {17, &CFontProperty::xscale},       {18, &CFontProperty::yscale},
    {19, &CFontProperty::rotate},       {1, &CFontProperty::face},
    {2, &CFontProperty::rubyFace},      {20, &CFontProperty::size},
    {21, &CFontProperty::rubySize},     {22, &CFontProperty::spaceTop},
    {23, &CFontProperty::spaceMiddle},  {24, &CFontProperty::spaceBottom},
    {33, &CFontProperty::kerning},      {34, &CFontProperty::rubyKerning},
    {25, &CFontProperty::color},        {26, &CFontProperty::shadowColor},
    {27, &CFontProperty::outlineColor}, {28, &CFontProperty::align},
    {29, &CFontProperty::style},        {30, &CFontProperty::vertical},
    {31, &CFontProperty::hung},
};

}  // namespace

// For Shift_JIS the stored bytes are kept as they are; any other charset gets them converted
// through UTF-8 into that charset. The ruby face starts equal to the main face.
CFontProperty::CFontProperty(int charset) {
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
    // Using <= runs one more pass after the last comma, so the final word is read even when it is
    // empty; an empty list makes one empty word and gives 0.
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        std::string word = list.substr(start, end - start);
        // A word of only blanks is emptied by this erase, and the next erase then starts at 0, so
        // the word stays empty and matches nothing.
        word.erase(0, word.find_first_not_of(" \t"));
        word.erase(word.find_last_not_of(" \t") + 1);
        // Unknown words are ignored, and matching is case-sensitive; "bold, shadow" gives 8 | 2 =
        // 10.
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
    // Names must match exactly in lower case. Each table entry holds a member pointer, so one
    // assignment serves every field of its kind.
    if (auto it = floats.find(name); it != floats.end()) {
        this->*(it->second) = Number(v);
    } else if (auto s = scaled.find(name); s != scaled.end()) {
        // These attributes arrive as 0–255 or as percent and are kept as fractions: alpha "128"
        // becomes about 0.502, and xscale "150" becomes 1.5.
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
        // An unknown mode or alignment word leaves the field as it was, but the name still counts
        // as a font attribute, so the call returns false.
        if (auto m = modes.find(v); m != modes.end()) layerMode = m->second;
    } else if (name == "align") {
        static const std::map<std::string, int> aligns = {{"left", ALIGN_LEFT},
                                                          {"center", ALIGN_CENTER},
                                                          {"right", ALIGN_RIGHT},
                                                          {"equalize", ALIGN_EQUALIZE}};
        if (auto a = aligns.find(v); a != aligns.end()) align = a->second;
    } else {
        // Only names found in no table and in no special case reach this point.
        return true;
    }
    return false;
}

void CFontProperty::SetAttributes(const std::map<std::string, std::string>& attributes) {
    // The result of SetAttribute is dropped, so names that are not font attributes are skipped
    // without notice.
    for (const auto& [name, value] : attributes) SetAttribute(name, value);
}

bool CFontProperty::operator==(const CFontProperty& o) const {
    // std::tie compares the fields one by one in order; strings compare by their bytes and floats
    // exactly.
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

bool CFontProperty::Sync(CSerializer& s) {
    // Missing fields keep their values; only a damaged stream fails.
    int32_t version = 1;
    // The version is written as 1; the fields are then synced in kFields order.
    s.SyncInt(kVersionKey, version);
    for (const SField& field : kFields)
        std::visit([&](auto member) { SyncField(s, field.key, this->*member); }, field.member);
    return s.Failed();
}

}  // namespace velmora
