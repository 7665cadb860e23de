// What the message tags keep between tags: the message layers by name with
// their font stacks, character-tween lists and page recorders, the current
// layer and the name stack, the default font, ruby mode and the click-wait
// glyph while it is shown.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/script_block.h"
#include "text/backlog.h"
#include "text/font_property.h"
#include "text/font_renderer.h"
#include "text/linkable_text_layer.h"

namespace velmora {

class CLayerSet;
class CVelmora;

struct SMessageLayerState {
    std::shared_ptr<CLinkableTextLayer> layer;
    std::vector<CFontProperty> fontStack;
    // The character-tween lists: in (appearance at click waits), out (page
    // ends), show (scein), hide (sceout).
    CTextLayer::TCharTweenList in, out, show, hide;
    // The page recorder: the text-affecting tags of the current page and the
    // font stack at its start.
    std::vector<CScriptBlock> pageTags;
    std::vector<CFontProperty> pageFontStack;
};

class CMessageState {
public:
    explicit CMessageState(CVelmora& engine);

    CVelmora& Engine() { return m_engine; }
    // The current layer, made on first use; null without a stage.
    SMessageLayerState* Current() { return Select(m_current); }
    // A layer that exists, or null.
    SMessageLayerState* Find(const std::string& name);
    // Makes the named layer exist and current in the stage; null without a stage.
    SMessageLayerState* Select(const std::string& name);
    // Removes every layer and starts over with the layers "" and "backlog",
    // the initial default font and layer "0" current.
    void Reset();
    // Attaches the named layer to the layer tree under its name, or detaches it.
    void SetLayered(const std::string& name, bool layered);
    void SetCurrentName(const std::string& name);
    const std::string& CurrentName() const { return m_current; }
    std::vector<std::string>& NameStack() { return m_nameStack; }
    CFontProperty& DefaultFont() { return m_default; }
    // The game's glyph cache, shared with whatever else draws text.
    std::shared_ptr<CFontRenderer::CGlyphCache>& Glyphs() { return m_glyphs; }

    // The list a scetween type names on the current layer (in, out, show,
    // hide) or of the backlog (backlog_down_in, ...); null for other names.
    CTextLayer::TCharTweenList* TweenList(const std::string& type);
    // The backlog's lists by type name; the backlog takes them from here.
    std::map<std::string, CTextLayer::TCharTweenList>& BacklogTweenLists() { return m_backlogLists; }

    // Keeps a text-affecting tag for the backlog page.
    void Record(const CScriptBlock& tag);

    // The backlog, made with the first message layers; it keeps its pages
    // for the whole run (null without a stage).
    const std::shared_ptr<CBackLog>& Backlog() const { return m_backlog; }
    // Whether pages go to the backlog, with the font entries they start in.
    bool backlogWrite = true;
    bool backlogIncludeFont = true;

    // Ruby mode: the base text collected until /ruby, with its ruby text.
    bool rubyMode = false;
    std::string rubyBase, rubyText;

    // The click-wait glyph of a message layer: the layer shown at a click
    // wait, the one shown at a page end, their offsets, and whether the
    // glyph follows the end of the text.
    struct SGlyphInfo {
        bool homing = false;
        bool hasLayer = false;
        bool hasPageEndLayer = false;
        std::string layer;
        std::string pageEndLayer;
        int left = 0, top = 0;
        int pageEndLeft = 0, pageEndTop = 0;
    };
    // Per message layer name (saved with a game).
    std::map<std::string, SGlyphInfo>& GlyphInfo() { return m_glyphInfo; }

    // The click-wait glyph of the current layer, shown while the executor
    // waits for a click and hidden when the wait ends.
    void ShowClickGlyph();
    void RemoveClickGlyph();

private:
    // Its saved form is the module's.
    friend class CMessageModule;

    // A message text layer with the engine's fonts and charset.
    std::shared_ptr<CLinkableTextLayer> MakeTextLayer();
    // Plays a backlog page's voice again, as a quiet effect that nothing records.
    void ReplayVoice(const CScriptBlock& voice);

    CVelmora& m_engine;
    std::shared_ptr<CFontRenderer::CGlyphCache> m_glyphs;
    std::shared_ptr<CBackLog> m_backlog;
    std::map<std::string, SMessageLayerState> m_layers;
    std::string m_current = "0";
    std::vector<std::string> m_nameStack;
    CFontProperty m_default;
    std::map<std::string, CTextLayer::TCharTweenList> m_backlogLists;
    std::map<std::string, SGlyphInfo> m_glyphInfo;
    // The glyph while shown: its path, whether it follows the text, and
    // (when it does) the text layer it is attached to.
    std::string m_glyphPath;
    bool m_glyphHoming = false;
    std::shared_ptr<CTextLayer> m_glyphText;
    std::shared_ptr<CLayerSet> m_glyphGroup;
};

}  // namespace velmora
