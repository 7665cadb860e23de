// The attributes of a tag that installs itself as an event handler. When the
// event fires, the engine jumps to (or calls) file and label, then runs the
// tag named by handler with every attribute of the installing tag; so these
// tags take attributes of any name as well (their rows are open).
#pragma once

#include "script/module_descriptor.h"

// Expands inside a row's attribute list: {{"id", ...}, VELMORA_HANDLER_ATTRIBUTES}.
// clang-format off
#define VELMORA_HANDLER_ATTRIBUTES                                                                     \
    {"file", ::velmora::EAttributeType::FILE, "",                                                      \
     "the script jumped to or called; the current script when only label is given"},                   \
    {"label", ::velmora::EAttributeType::LABEL, "", "the label jumped to or called"},                  \
    {"call", ::velmora::EAttributeType::FLAG, "0",                                                     \
     "call file and label (the handler returns) instead of jumping"},                                  \
    {"handler", ::velmora::EAttributeType::TEXT, "",                                                   \
     "a tag (often a macro) run next with every attribute of this tag"}
// clang-format on
