// prohibit, indent and wordparts: the line-breaking rules of the current
// message layer.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/charset.h"
#include "core/ini.h"
#include "script/velmora.h"
#include "text/module/message_handlers.h"
#include "text/module/message_state.h"

namespace velmora {
namespace {

// The characters of a text by the engine charset's lead-byte rule.
std::vector<std::string> Characters(const std::string& text, int charset) {
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
        const size_t n = CharLengthAt(charset, text, i);
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

}  // namespace

namespace message_tags {

void Prohibit(const TMessageCall& c) {
    CMessageState* s = &c.state;
    const CScriptBlock& tag = c.tag;
    SMessageLayerState* state = s->Current();
    if (!state) return;
    state->layer->SetProhibit(Characters(tag.Get("head"), state->layer->Charset()),
                              Characters(tag.Get("foot"), state->layer->Charset()));
    s->Record(tag);
}

void Indent(const TMessageCall& c) {
    CMessageState* s = &c.state;
    const CScriptBlock& tag = c.tag;
    SMessageLayerState* state = s->Current();
    if (!state) return;
    const std::vector<std::string> chars = Characters(tag.Get("pair"), state->layer->Charset());
    std::map<std::string, std::string> pairs;
    // An opener without its closer at the end is ignored.
    for (size_t i = 0; i + 1 < chars.size(); i += 2) pairs[chars[i]] = chars[i + 1];
    const bool nest = c.Flag("nest", false);
    state->layer->SetIndent(pairs, c.Int("range"), nest);
    s->Record(tag);
}

void Wordparts(const TMessageCall& c) {
    CMessageState* s = &c.state;
    const CScriptBlock& tag = c.tag;
    SMessageLayerState* state = s->Current();
    if (!state) return;
    const std::vector<std::string> chars = Characters(tag.Get("parts"), state->layer->Charset());
    state->layer->SetWordParts(std::set<std::string>(chars.begin(), chars.end()));
    s->Record(tag);
}

}  // namespace message_tags
}  // namespace velmora
