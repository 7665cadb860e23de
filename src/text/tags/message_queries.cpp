// The var queries about message layers, the backlog and fonts:
// get_message_layer_width and _height, get_message_tags, get_backlog_size,
// get_backlog_tags and get_font.
#include <string>
#include <vector>

#include "script/velmora.h"
#include "script/velmora_variables.h"
#include "text/system_font.h"
#include "text/tags/message_module.h"
#include "text/tags/tag_text.h"

namespace velmora {

namespace {

// name.0, name.1, ... and name.size.
void WriteList(CVelmoraVariables& vars, const std::string& name, const std::vector<std::string>& items) {
    // Items {"a","b"} under "t" set t.0 and t.1 and make t.size 2; entries left from a longer
    // earlier list are not cleared.
    for (size_t i = 0; i < items.size(); ++i) vars.SetString(name + "." + std::to_string(i), items[i]);
    vars.SetInt(name + ".size", static_cast<int>(items.size()));
}

// The font entries first when allfont asks for them, then the tags.
std::vector<std::string> TagTexts(const CTagCall& c, const std::vector<CFontProperty>& fonts,
                                  const std::vector<CScriptBlock>& blocks) {
    std::vector<std::string> out;
    // allfont is off unless the tag asks for it.
    if (c.Flag("allfont", false))
        for (const CFontProperty& font : fonts) out.push_back(FontTagText(font));
    for (const CScriptBlock& block : blocks) out.push_back(TagText(block));
    return out;
}

}  // namespace

void CMessageModule::RegisterQueries(CVelmora& engine) {
    CMessageState* s = &m_state;
    // One loop registers both queries; width picks the query name and the dimension measured.
    for (const bool width : {true, false}) {
        engine.SetVarOperation(
            width ? "get_message_layer_width" : "get_message_layer_height", [s, width](const CTagCall& c) {
                SMessageLayerState* state = s->Current();
                if (!state) return;
                const float size = width ? state->layer->TextWidth() : state->layer->TextHeight();
                // The measured size is truncated toward zero, so 120.7 is written as 120.
                c.engine.Variables().SetInt(c.Text("name"), static_cast<int>(size));
            });
    }
    engine.SetVarOperation("get_message_tags", [s](const CTagCall& c) {
        // The layer is looked up by its id attribute, not taken as the current layer; an unknown
        // id leaves the variables untouched.
        SMessageLayerState* state = s->Find(c.Text("id"));
        if (!state) return;
        WriteList(c.engine.Variables(), c.Text("name"), TagTexts(c, state->pageFontStack, state->pageTags));
    });
    engine.SetVarOperation("get_backlog_size", [s](const CTagCall& c) {
        // Without a backlog the size is 0.
        const size_t pages = s->Backlog() ? s->Backlog()->PageCount() : 0;
        c.engine.Variables().SetInt(c.Text("name"), static_cast<int>(pages));
    });
    engine.SetVarOperation("get_backlog_tags", [s](const CTagCall& c) {
        const int page = c.Int("page");
        // With 3 pages, only pages 0 to 2 write anything; page 3, negative pages and a missing
        // backlog write nothing.
        if (!s->Backlog() || page < 0 || page >= static_cast<int>(s->Backlog()->PageCount())) return;
        const CBackLog::CPage& p = s->Backlog()->Page(static_cast<size_t>(page));
        WriteList(c.engine.Variables(), c.Text("name"), TagTexts(c, p.fonts, p.blocks));
    });
    engine.SetVarOperation("get_font", [](const CTagCall& c) {
        const bool vertical = c.Flag("vertical", false);
        std::vector<std::string> names;
        // monospace picks the smaller, fixed-pitch family set.
        for (const std::string& family : c.Flag("monospace", false) ? CSystemFont::MonospaceFamilies()
                                                                    : CSystemFont::InstalledFamilies()) {
            // Names with an at sign are the vertical-writing variants.
            if ((!family.empty() && family[0] == '@') == vertical) names.push_back(family);
        }
        WriteList(c.engine.Variables(), c.Text("name"), names);
    });
}

}  // namespace velmora
