// The layer property list as tag attributes, for the tables of the tags that
// apply it (ApplyLayerProperties reads exactly these).
#pragma once

#include "script/module_descriptor.h"

// Expands inside a row's attribute list: {{"id", ...}, VELMORA_LAYER_PROPERTY_ATTRIBUTES}.
// clang-format off
#define VELMORA_LAYER_PROPERTY_ATTRIBUTES                                                                 \
    {"left", ::velmora::EAttributeType::FLOAT, "", "horizontal position in the parent, in pixels"},     \
    {"top", ::velmora::EAttributeType::FLOAT, "", "vertical position in the parent, in pixels"},      \
    {"alpha", ::velmora::EAttributeType::FLOAT, "", "opacity, 0 (clear) to 255 (opaque)"},                \
    {"anchorx", ::velmora::EAttributeType::FLOAT, "", "x of the point rotated and scaled about, in the layer"}, \
    {"anchory", ::velmora::EAttributeType::FLOAT, "", "y of the point rotated and scaled about, in the layer"}, \
    {"rotate", ::velmora::EAttributeType::FLOAT, "", "rotation in degrees, clockwise"},                   \
    {"xscale", ::velmora::EAttributeType::FLOAT, "", "horizontal scale in percent"},                     \
    {"yscale", ::velmora::EAttributeType::FLOAT, "", "vertical scale in percent"},                       \
    {"reversex", ::velmora::EAttributeType::FLAG, "", "mirrors the layer left to right"},                \
    {"reversey", ::velmora::EAttributeType::FLAG, "", "mirrors the layer top to bottom"},                \
    {"clip", ::velmora::EAttributeType::LIST, "", "the part shown: x,y,width,height in the layer"},      \
    {"layermode", ::velmora::EAttributeType::TEXT, "",                                                    \
     "how it is drawn on what is below: normal, add, multiply or screen"},                                 \
    {"negative", ::velmora::EAttributeType::FLAG, "", "draws the colours inverted"},                     \
    {"grayscale", ::velmora::EAttributeType::FLAG, "", "draws the colours in grey"},                     \
    {"colormultiply", ::velmora::EAttributeType::COLOR, "", "RRGGBB the colours are multiplied by"},      \
    {"visible", ::velmora::EAttributeType::FLAG, "", "shows or hides the layer and what is below it"}
// clang-format on
