// The var queries about message layers, the backlog and fonts:
// get_message_layer_width and _height, get_message_tags, get_backlog_size,
// get_backlog_tags and get_font.
#include <algorithm>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "script/velmora.h"
#include "script/velmora_variables.h"
#include "text/module/message_handlers.h"
#include "text/module/message_module.h"
#include "text/module/tag_text.h"
#include "text/system_font.h"

namespace velmora {

namespace {

// name.0, name.1, ... and name.size.
void WriteList(CVelmoraVariables& vars, const std::string& name, const std::vector<std::string>& items) {
    // Each item gets its own indexed variable, then the count: three items write name.0, name.1
    // and name.2, then name.size = 3. An empty list writes only name.size = 0.
    for (size_t i = 0; i < items.size(); ++i) vars.SetString(name + "." + std::to_string(i), items[i]);
    vars.SetInt(name + ".size", static_cast<int>(items.size()));
}

// The font entries first when allfont asks for them, then the tags.
std::vector<std::string> TagTexts(const CTagCall& c, const std::vector<CFontProperty>& fonts,
                                  const std::vector<CScriptBlock>& blocks) {
    // With allfont set, the font texts come before the tag texts, so two fonts and three tags give
    // five texts, with the fonts at indices 0 and 1.
    std::vector<std::string> out;
    if (c.Flag("allfont", false))
        for (const CFontProperty& font : fonts) out.push_back(FontTagText(font));
    for (const CScriptBlock& block : blocks) out.push_back(TagText(block));
    return out;
}

using TCall = TTagCall<CMessageState>;

// One template serves both queries: width picks TextWidth or TextHeight. The float is truncated
// when stored, so 199.7 becomes 199.
template <bool width>
void MessageLayerSize(const TCall& c) {
    // Current() creates the current layer when it is missing and is null only without a stage; in
    // that case nothing is written.
    SMessageLayerState* state = c.state.Current();
    if (!state) return;
    const float size = width ? state->layer->TextWidth() : state->layer->TextHeight();
    c.engine.Variables().SetInt(c.Text("name"), static_cast<int>(size));
}

void MessageTags(const TCall& c) {
    // Find does not create a layer, so an unknown id leaves the variables untouched rather than
    // writing an empty list.
    SMessageLayerState* state = c.state.Find(c.Text("id"));
    if (!state) return;
    // The page font stack is the stack as it stood when the page began, so allfont gives the fonts
    // in force before the first recorded tag.
    WriteList(c.engine.Variables(), c.Text("name"), TagTexts(c, state->pageFontStack, state->pageTags));
}

void BacklogSize(const TCall& c) {
    const CMessageState& s = c.state;
    // Without a backlog the count is 0, the same as for an empty backlog.
    const size_t pages = s.Backlog() ? s.Backlog()->PageCount() : 0;
    c.engine.Variables().SetInt(c.Text("name"), static_cast<int>(pages));
}

void BacklogTags(const TCall& c) {
    CMessageState& s = c.state;
    const int page = c.Int("page");
    // An out-of-range page, including a negative one, writes nothing; with 5 pages only 0 to 4 are
    // answered.
    if (!s.Backlog() || page < 0 || page >= static_cast<int>(s.Backlog()->PageCount())) return;
    const CBackLog::CPage& p = s.Backlog()->Page(static_cast<size_t>(page));
    WriteList(c.engine.Variables(), c.Text("name"), TagTexts(c, p.fonts, p.blocks));
}

void Fonts(const TCall& c) {
    const bool vertical = c.Flag("vertical", false);
    std::vector<std::string> names;
    for (const std::string& family :
         c.Flag("monospace", false) ? CSystemFont::MonospaceFamilies() : CSystemFont::InstalledFamilies()) {
        // Names with an at sign are the vertical-writing variants.
        if ((!family.empty() && family[0] == '@') == vertical)
            names.push_back(Utf8ToEngine(family, c.engine.Context().Charset()));
    }
    // In the byte order of the engine charset, one of each.
    std::sort(names.begin(), names.end());
    // std::unique drops only adjacent repeats, so it must follow the sort to leave one of each
    // name.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    WriteList(c.engine.Variables(), c.Text("name"), names);
}

using T = EAttributeType;

// clang-format off
const TTagRow<CMessageState> kQueries[] = {
    {"get_message_layer_width", MessageLayerSize<true>, "the width of the current message layer's text area"},
    {"get_message_layer_height", MessageLayerSize<false>, "the height of the current message layer's text area"},
    {"get_message_tags", MessageTags, "the tags that made a message layer's current page, as an array of texts",
     {{"id", T::LAYER, "", "the message layer"},
      {"allfont", T::FLAG, "0", "the font settings in force first"}}},
    {"get_backlog_size", BacklogSize, "how many pages the backlog holds"},
    {"get_backlog_tags", BacklogTags, "the tags of a backlog page, as an array of texts",
     {{"page", T::INT, "0", "the page, 0 the oldest"},
      {"allfont", T::FLAG, "0", "the font settings in force first"}}},
    {"get_font", Fonts, "the installed font families, as an array",
     {{"vertical", T::FLAG, "0", "only the vertical-writing (@) families"},
      {"monospace", T::FLAG, "0", "only fixed-pitch families"}}},
};
// clang-format on

}  // namespace

// Builds the dispatch table from kQueries; each row binds a query name to its handler and its
// attributes.
TTagTable<CMessageState> MessageQueries() {
    return TTagTable<CMessageState>(kQueries);
}

}  // namespace velmora
