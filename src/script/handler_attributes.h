// The attributes that every tag storing a handler declares: the engine reads
// them when the handler runs (CVelmora::RunHandler). A macro, because a
// table's attribute list is one brace list that cannot be joined from parts.
#pragma once

#include "script/module_descriptor.h"

// clang-format off
#define VELMORA_HANDLER_ATTRIBUTES \
    {"file", ::velmora::EAttributeType::FILE, "", "the script of the handler; the current one when only label is given"}, \
    {"label", ::velmora::EAttributeType::LABEL, "", "the label the handler continues at"}, \
    {"call", ::velmora::EAttributeType::FLAG, "0", "call the label as a subroutine instead of jumping to it"}, \
    {"handler", ::velmora::EAttributeType::TEXT, "", "a tag run with all of this tag's attributes, before the script goes on"}
// clang-format on
