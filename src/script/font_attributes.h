// The attributes CFontProperty::SetAttribute reads, for the tables of the
// tags that style text with them (font, fontdefault, voice). A macro, because
// a table's attribute list is one brace list that cannot be joined from parts.
// A missing attribute keeps the style's value.
#pragma once

#include "script/module_descriptor.h"

// clang-format off
#define VELMORA_FONT_ATTRIBUTES \
    {"left", ::velmora::EAttributeType::FLOAT, "", "the text box's left"}, \
    {"top", ::velmora::EAttributeType::FLOAT, "", "the text box's top"}, \
    {"width", ::velmora::EAttributeType::FLOAT, "", "the text box's width"}, \
    {"height", ::velmora::EAttributeType::FLOAT, "", "the text box's height"}, \
    {"entireanchorx", ::velmora::EAttributeType::FLOAT, "", "the whole text's anchor, x"}, \
    {"entireanchory", ::velmora::EAttributeType::FLOAT, "", "the whole text's anchor, y"}, \
    {"anchorcenter", ::velmora::EAttributeType::FLAG, "", "the whole text's anchor is its centre"}, \
    {"entirealpha", ::velmora::EAttributeType::FLOAT, "", "the whole text's opacity, 0 to 255"}, \
    {"entirexscale", ::velmora::EAttributeType::FLOAT, "", "the whole text's horizontal scale in percent"}, \
    {"entireyscale", ::velmora::EAttributeType::FLOAT, "", "the whole text's vertical scale in percent"}, \
    {"entirerotate", ::velmora::EAttributeType::FLOAT, "", "the whole text's rotation in degrees"}, \
    {"layermode", ::velmora::EAttributeType::TEXT, "", "how characters blend: normal, add, multiply or screen"}, \
    {"visible", ::velmora::EAttributeType::FLAG, "", "the text is shown"}, \
    {"alpha", ::velmora::EAttributeType::FLOAT, "", "each character's opacity, 0 to 255"}, \
    {"xscale", ::velmora::EAttributeType::FLOAT, "", "each character's horizontal scale in percent"}, \
    {"yscale", ::velmora::EAttributeType::FLOAT, "", "each character's vertical scale in percent"}, \
    {"rotate", ::velmora::EAttributeType::FLOAT, "", "each character's rotation in degrees"}, \
    {"face", ::velmora::EAttributeType::TEXT, "", "the font's face name"}, \
    {"rubyface", ::velmora::EAttributeType::TEXT, "", "the ruby's face name"}, \
    {"size", ::velmora::EAttributeType::INT, "", "the font's size in pixels"}, \
    {"rubysize", ::velmora::EAttributeType::INT, "", "the ruby's size in pixels; 0 shows no ruby"}, \
    {"spacetop", ::velmora::EAttributeType::FLOAT, "", "the space above the ruby"}, \
    {"spacemiddle", ::velmora::EAttributeType::FLOAT, "", "the space between the ruby and the text"}, \
    {"spacebottom", ::velmora::EAttributeType::FLOAT, "", "the space below the text"}, \
    {"kerning", ::velmora::EAttributeType::FLOAT, "", "extra space after each character"}, \
    {"rubykerning", ::velmora::EAttributeType::FLOAT, "", "extra space after each ruby character"}, \
    {"color", ::velmora::EAttributeType::COLOR, "", "the text's colour"}, \
    {"shadowcolor", ::velmora::EAttributeType::COLOR, "", "the shadow's colour"}, \
    {"outlinecolor", ::velmora::EAttributeType::COLOR, "", "the outline's colour"}, \
    {"align", ::velmora::EAttributeType::TEXT, "", "left, center, right or equalize"}, \
    {"style", ::velmora::EAttributeType::LIST, "", "any of single, shadow, outline, outline_shadow, bold, italic, underline, strikeout"}, \
    {"vertical", ::velmora::EAttributeType::FLAG, "", "vertical writing"}, \
    {"hung", ::velmora::EAttributeType::FLAG, "", "punctuation may hang past the line's end"}
// clang-format on
