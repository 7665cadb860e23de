/*
 * Reads a tag's attributes with the tag's own defaults and sends log messages through the engine
 * with the tag attached. Each typed reader uses its default only when the attribute is absent; a
 * present but odd value goes to the parser.
 */
#include "script/tag_call.h"

#include "core/charset.h"
#include "core/ini.h"
#include "core/text_split.h"
#include "display/layer_properties.h"
#include "script/velmora.h"

namespace velmora {

bool CTagCall::Flag(const char* name, bool def) const {
    return tag.Has(name) ? tag.Get(name) != "0" : def;
}

int CTagCall::Int(const char* name, int def) const {
    return tag.Has(name) ? CIni::ToInteger(tag.Get(name)) : def;
}

double CTagCall::Float(const char* name, double def) const {
    return tag.Has(name) ? ParseNumber(tag.Get(name)) : def;
}

uint32_t CTagCall::Color(const char* name, uint32_t def) const {
    return tag.Has(name) ? ParseColor(tag.Get(name)) : def;
}

std::string CTagCall::Text(const char* name, const std::string& def) const {
    return tag.Has(name) ? tag.Get(name) : def;
}

// Splits in the engine charset with backslash as the escape, and drops empty items, so "a,,b"
// gives two items.
std::vector<std::string> CTagCall::List(const char* name) const {
    std::vector<std::string> out;
    for (std::string& item : SplitEscaped(tag.Get(name), ",", "\\", engine.Context().Charset()))
        if (!item.empty()) out.push_back(std::move(item));
    return out;
}

// engine.Text turns the UTF-8 message into the engine charset first; LogText leaves out that step.
void CTagCall::Log(int level, const char* utf8) const {
    engine.LogTag(level, tag, engine.Text(utf8));
}

void CTagCall::LogText(int level, const std::string& text) const {
    engine.LogTag(level, tag, text);
}

}  // namespace velmora
