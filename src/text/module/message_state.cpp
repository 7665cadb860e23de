/*
 * Keeps the message layers as text layers made on demand and registered in the stage, with their
 * font stacks, tween lists and page recorders, plus one backlog and the click-wait glyph. Select
 * is the path most other calls take: on first use it creates the layer, seeds its font stacks from
 * the default font, and each time makes the layer current in the stage. Reset tears down every
 * layer and its stage entry, then selects the initial layers again and builds the backlog only
 * once per run. ShowClickGlyph and RemoveClickGlyph work as a pair, because m_glyphPath both
 * blocks a second show and tells the removal what to undo.
 */
#include "text/module/message_state.h"

#include "core/charset.h"
#include "display/stage.h"
#include "display/velmora_layer.h"
#include "files/velmora_pack_file.h"
#include "graphics/image_loader.h"
#include "script/tag_table.h"
#include "script/velmora.h"
#include "script/velmora_variables.h"
#include "text/font_renderer.h"
#include "text/free_type_font.h"
#include "text/rendered_font.h"
#include "text/system_font.h"

namespace velmora {

CMessageState::CMessageState(CVelmora& engine)
    : m_engine(engine),
      m_glyphs(std::make_shared<CFontRenderer::CGlyphCache>(engine.Context().Config().glyphCacheSize)),
      m_default(engine.Context().Charset()) {
    // Indexing the map creates the four empty backlog lists, so TweenList finds them from the
    // start; Reset later clears the lists but keeps the keys.
    for (const char* type : {"backlog_down_in", "backlog_down_out", "backlog_up_in", "backlog_up_out"})
        m_backlogLists[type];
}

SMessageLayerState* CMessageState::Select(const std::string& name) {
    CStage* stage = m_engine.Stage();
    if (!stage) return nullptr;
    // operator[] adds a state for a new name, so selecting an unknown name creates a layer rather
    // than failing.
    SMessageLayerState& state = m_layers[name];
    if (!state.layer) {
        state.layer = MakeTextLayer();
        // The stage's entry shares this same layer object with the state.
        stage->MessageLayers()[name].layer = state.layer;
    }
    // Only a layer with an empty stack gets the default font; a layer that already has a stack,
    // such as a restored one, keeps it.
    if (state.fontStack.empty()) {
        state.layer->SetProperty(m_default);
        state.fontStack.push_back(m_default);
        state.pageFontStack = state.fontStack;
    }
    // Even an existing layer becomes the stage's current one, so use Find to look up a layer
    // without switching to it.
    stage->SetCurrentMessageLayer(name);
    return &state;
}

std::shared_ptr<CLinkableTextLayer> CMessageState::MakeTextLayer() {
    CStage* stage = m_engine.Stage();
    auto files = std::make_shared<CVelmoraPackFileFactory>(m_engine.Context().Files());
    CVelmora* engine = &m_engine;
    // A damaged font file is told of, then the next font draws the text.
    auto problems = [engine](const std::string& file, const std::string& why) {
        engine->Executor().LogHere(
            1, engine->Text("フォントファイルが使えないため、ほかのフォントで表示します。") + "(" + file +
                   ": " + engine->Text(why.c_str()) + ")");
    };
    // Each layer gets its own renderer and font objects, but all of them share the one glyph
    // cache, m_glyphs.
    std::vector<std::shared_ptr<CFont>> fonts{
        std::make_shared<CFreeTypeFont>(files, problems),
        std::make_shared<CRenderedFont>(CImageLoaders::CreateDefault(files), files),
        std::make_shared<CSystemFont>(),
    };
    auto renderer = std::make_shared<CFontRenderer>(std::move(fonts), stage->Renderer(),
                                                    m_engine.Context().Charset(), m_glyphs);
    auto layer =
        std::make_shared<CLinkableTextLayer>(stage->Renderer(), renderer, m_engine.Context().Tweens());
    // system.ini TEXT_SCALE: larger message text for players who need it.
    const int scale = m_engine.Context().Config().textScale;
    // A scale below 1 leaves the layer's own text scale in place.
    if (scale >= 1) layer->SetTextScale(scale);
    return layer;
}

SMessageLayerState* CMessageState::Find(const std::string& name) {
    auto it = m_layers.find(name);
    return it == m_layers.end() ? nullptr : &it->second;
}

void CMessageState::ReplayVoice(const CScriptBlock& voice) {
    // The copy is renamed so it runs as seplay, and the backlog's block stays unchanged.
    CScriptBlock effect = voice;
    effect.SetName("seplay");
    CVelmora* engine = &m_engine;
    // Clicks are read while the layer prepares: the voice starts with the
    // next update, as other link targets do.
    engine->Defer([engine, effect] {
        // The check runs when the deferred call fires, not when it is queued; a missing seplay tag
        // only logs a warning.
        if (!engine->Tags().FindTag("seplay")) {
            engine->LogTag(2, effect, engine->Text("音声を再生できないため、ボイスは再生されません。"));
            return;
        }
        engine->Executor().RunTag(effect, true);
    });
}

void CMessageState::Reset() {
    // The glyph comes off first, while the text layer it may be attached to still exists.
    RemoveClickGlyph();
    if (CStage* stage = m_engine.Stage()) {
        for (auto& [name, state] : m_layers) {
            state.layer->ClearNow();
            // Only inserted layers are detached from the root, but every layer's stage entry is
            // erased.
            if (stage->MessageLayers()[name].inserted) stage->Root()->SetChild(name, nullptr);
            stage->MessageLayers().erase(name);
        }
    }
    m_layers.clear();
    m_nameStack.clear();
    m_default = CFontProperty(m_engine.Context().Charset());
    for (auto& [type, list] : m_backlogLists) list.clear();
    rubyMode = false;
    rubyBase.clear();
    rubyText.clear();
    m_glyphInfo.clear();
    // Without a stage Select returns null, so after a reset without a stage no layers exist.
    Select("");
    Select("backlog");
    // The backlog lives for the whole run: pages survive a reset.
    if (CStage* stage = m_engine.Stage(); stage && !m_backlog) {
        CVelmora* engine = &m_engine;
        auto templateLayer = MakeTextLayer();
        templateLayer->SetProperty(m_default);
        m_backlog = std::make_shared<CBackLog>(
            templateLayer, [this](const CScriptBlock& voice) { ReplayVoice(voice); }, &m_backlogLists,
            [engine] {
                // The size is read at each call, so it always follows the game's current width and
                // height.
                return TPointF{float(engine->GameWidth()), float(engine->GameHeight())};
            });
    }
    backlogWrite = backlogIncludeFont = true;
    // The variable and the stage name layer "0" even though Select("0") is not called; the layer
    // is created on the next Current().
    SetCurrentName("0");
    if (CStage* stage = m_engine.Stage()) stage->SetCurrentMessageLayer("0");
}

void CMessageState::SetLayered(const std::string& name, bool layered) {
    CStage* stage = m_engine.Stage();
    auto it = m_layers.find(name);
    if (!stage || it == m_layers.end()) return;
    CStage::SMessageLayer& entry = stage->MessageLayers()[name];
    // Asking for the state the layer already has does nothing, so a repeated insert does not
    // create a second wrapper.
    if (layered == entry.inserted) return;
    // In the tree the layer shows from the next commit, like any layer.
    stage->Root()->SetChild(
        name, layered ? std::make_shared<CVelmoraLayer>(stage->Renderer(), it->second.layer) : nullptr);
    entry.inserted = layered;
}

void CMessageState::SetCurrentName(const std::string& name) {
    m_current = name;
    // The name is copied into a variable so scripts can read it; switching the stage's current
    // layer is Select's job.
    m_engine.Variables().SetString("s.current_message_layer", name);
}

CTextLayer::TCharTweenList* CMessageState::TweenList(const std::string& type) {
    // Backlog names are checked first and work without a stage; "in", "out", "show" and "hide" go
    // through Current(), which may create the current layer.
    if (auto it = m_backlogLists.find(type); it != m_backlogLists.end()) return &it->second;
    SMessageLayerState* state = Current();
    if (!state) return nullptr;
    if (type == "in") return &state->in;
    if (type == "out") return &state->out;
    if (type == "show") return &state->show;
    if (type == "hide") return &state->hide;
    return nullptr;
}

void CMessageState::Record(const CScriptBlock& tag) {
    // Without a stage, Current() is null and the tag is dropped.
    if (SMessageLayerState* state = Current()) state->pageTags.push_back(tag);
}

void CMessageState::ShowClickGlyph() {
    CStage* stage = m_engine.Stage();
    // While a glyph is shown, further calls return at once until RemoveClickGlyph clears
    // m_glyphPath.
    if (!m_glyphPath.empty() || !stage) return;
    auto info = m_glyphInfo.find(m_current);
    if (info == m_glyphInfo.end()) return;
    const SGlyphInfo& glyph = info->second;
    const CScriptBlock* next = m_engine.Executor().NextTag();
    // An rp as the next tag selects the page-end layer and offsets; a glyph with only hasLayer set
    // therefore shows nothing at a page end.
    const bool pageEnd = next && next->GetName() == "rp";
    const bool has = pageEnd ? glyph.hasPageEndLayer : glyph.hasLayer;
    const std::string& path = pageEnd ? glyph.pageEndLayer : glyph.layer;
    if (!has || path.empty()) return;
    const auto& root = stage->Root();
    std::shared_ptr<CLayerSet> layer = root->FindChild(path);
    if (!layer) return;
    if (glyph.homing) {
        SMessageLayerState* state = Current();
        if (!state) return;
        layer->SetLeft(float(pageEnd ? glyph.pageEndLeft : glyph.left));
        layer->SetTop(float(pageEnd ? glyph.pageEndTop : glyph.top));
        layer->SetVisible(true);
        // The group is made once and reused, and each show replaces its single unnamed child.
        if (!m_glyphGroup) m_glyphGroup = std::make_shared<CVelmoraLayer>(stage->Renderer());
        m_glyphGroup->SetChild("", layer);
        m_glyphGroup->Commit();
        state->layer->AttachGlyph(m_glyphGroup);
        m_glyphText = state->layer;
        // The text draws the glyph now; the tree must not draw it too.
        root->SetChild(path, nullptr);
        root->Commit();
    } else {
        layer->SetVisible(true);
    }
    m_glyphPath = path;
    m_glyphHoming = glyph.homing;
}

void CMessageState::RemoveClickGlyph() {
    CStage* stage = m_engine.Stage();
    if (m_glyphPath.empty() || !stage) return;
    if (m_glyphHoming) {
        // The layer is taken from the group before the group is emptied, so it can be put back in
        // the tree.
        std::shared_ptr<CLayerSet> layer = m_glyphGroup ? m_glyphGroup->FindChild("") : nullptr;
        if (m_glyphGroup) {
            m_glyphGroup->SetChild("", nullptr);
            m_glyphGroup->Commit();
        }
        if (m_glyphText) m_glyphText->AttachGlyph(nullptr);
        m_glyphText.reset();
        if (layer) {
            layer->SetVisible(false);
            // Back in the tree from its next commit.
            stage->Root()->SetChild(m_glyphPath, layer);
        }
    } else if (auto layer = stage->Root()->FindChild(m_glyphPath)) {
        // A non-homing glyph never left the tree, so hiding it is enough.
        layer->SetVisible(false);
    }
    m_glyphPath.clear();
}

}  // namespace velmora
