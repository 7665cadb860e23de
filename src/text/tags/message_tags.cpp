// The message-layer registry and the text tags that act on its current layer.
#include "text/tags/message_tags.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/charset.h"
#include "core/ini.h"
#include "display/stage.h"
#include "files/velmora_pack_file.h"
#include "graphics/image_loader.h"
#include "script/velmora.h"
#include "script/velmora_variables.h"
#include "text/font_renderer.h"
#include "text/free_type_font.h"
#include "text/linkable_text_layer.h"
#include "text/rendered_font.h"
#include "text/system_font.h"

namespace velmora {
namespace {

// What the engine keeps for one message layer name.
struct SMessageLayerState {
    std::shared_ptr<CLinkableTextLayer> layer;
    std::vector<CFontProperty> fontStack;
    // The character-tween lists: in, out, show, hide.
    CTextLayer::TCharTweenList in, out, show, hide;
    // The page recorder: the text-affecting tags of the current page and the
    // font stack at its start (the backlog takes the page at rp).
    std::vector<CScriptBlock> pageTags;
    std::vector<CFontProperty> pageFontStack;
};

class CMessageState {
public:
    explicit CMessageState(CVelmora& engine) : m_engine(engine) {}

    // The current layer, made on first use; null without a stage.
    SMessageLayerState* Current() { return Select(m_current); }

    // Makes the named layer exist and returns it; null without a stage.
    SMessageLayerState* Select(const std::string& name) {
        CStage* stage = m_engine.Stage();
        if (!stage) return nullptr;
        SMessageLayerState& state = m_layers[name];
        if (!state.layer) {
            auto files = std::make_shared<CVelmoraPackFileFactory>();
            std::vector<std::shared_ptr<CFont>> fonts{
                std::make_shared<CFreeTypeFont>(files),
                std::make_shared<CRenderedFont>(CImageLoaders::CreateDefault(files), files),
                std::make_shared<CSystemFont>(),
            };
            auto renderer = std::make_shared<CFontRenderer>(std::move(fonts), stage->Renderer());
            state.layer = std::make_shared<CLinkableTextLayer>(stage->Renderer(), renderer);
            state.layer->SetCharset(GetEngineCharset());
            stage->MessageLayers()[name].layer = state.layer;
        }
        if (state.fontStack.empty()) {
            state.layer->SetProperty(m_default);
            state.fontStack.push_back(m_default);
            state.pageFontStack = state.fontStack;
        }
        stage->SetCurrentMessageLayer(name);
        return &state;
    }

    void SetCurrentName(const std::string& name) {
        m_current = name;
        m_engine.Variables().SetString("s.current_message_layer", name);
    }
    const std::string& CurrentName() const { return m_current; }
    std::vector<std::string>& NameStack() { return m_nameStack; }
    CFontProperty& DefaultFont() { return m_default; }

    // Keeps a text-affecting tag for the backlog page (not while the backlog
    // rebuilds a page).
    void Record(const CScriptBlock& tag) {
        if (SMessageLayerState* state = Current()) state->pageTags.push_back(tag);
    }

private:
    CVelmora& m_engine;
    std::map<std::string, SMessageLayerState> m_layers;
    std::string m_current = "0";
    std::vector<std::string> m_nameStack;
    CFontProperty m_default;
};

bool IsTrue(const CScriptBlock& tag, const char* name) {
    return tag.Get(name) != "0";
}

void BindHooks(CVelmora& e, const std::shared_ptr<CMessageState>& s) {
    CVelmora::SMessageHooks hooks;
    hooks.appearDone = [s] {
        SMessageLayerState* state = s->Current();
        return !state || state->layer->AppearDone();
    };
    hooks.disappearDone = [s] {
        SMessageLayerState* state = s->Current();
        return !state || state->layer->DisappearDone();
    };
    hooks.finishAppear = [s] {
        if (SMessageLayerState* state = s->Current()) state->layer->FinishTweens();
    };
    hooks.startReveal = [s](bool immediate) {
        if (SMessageLayerState* state = s->Current())
            state->layer->StartReveal(immediate ? CTextLayer::TCharTweenList() : state->in, true);
    };
    e.SetMessageHooks(std::move(hooks));
}

void RegisterLayerChange(CVelmora& e, const std::shared_ptr<CMessageState>& s) {
    e.RegisterTag("chgmsg", [&e, s](const CScriptBlock& tag, bool) {
        if (IsTrue(tag, "stack")) s->NameStack().push_back(s->CurrentName());
        const std::string name = tag.Has("id") ? tag.Get("id") : std::string("0");
        if (!s->Select(name)) return;
        s->SetCurrentName(name);
        e.LogTag(3, tag, e.Text("メッセージレイヤーが ") + name + e.Text(" に変更されました。"));
        if (e.MessageHooks().removeClickGlyph) e.MessageHooks().removeClickGlyph();
    });
    e.RegisterTag("/chgmsg", [&e, s](const CScriptBlock& tag, bool) {
        if (s->NameStack().empty()) {
            e.LogTag(3, tag,
                     e.Text("対になるchgmsgタグが見つかりません。現在のメッセージレイヤーは ") +
                         s->CurrentName() + e.Text(" です。"));
            return;
        }
        const std::string name = s->NameStack().back();
        s->NameStack().pop_back();
        if (!s->Select(name)) return;
        s->SetCurrentName(name);
        e.LogTag(3, tag, e.Text("メッセージレイヤーが ") + name + e.Text(" に変更されました。"));
        if (e.MessageHooks().removeClickGlyph) e.MessageHooks().removeClickGlyph();
    });
}

void RegisterTextTags(CVelmora& e, const std::shared_ptr<CMessageState>& s) {
    e.RegisterTag("print", [&e, s](const CScriptBlock& tag, bool) {
        SMessageLayerState* state = s->Current();
        if (!state) return;
        std::string rest;
        const int result = state->layer->AddText(tag.Get("data"), &rest);
        if (result == -1) {
            e.LogTag(2, tag,
                     e.Text("このシナリオブロックは単体で一行に収まらないため無視されます。(") + rest + ")");
            return;
        }
        if (result == -2) {
            e.LogTag(2, tag, e.Text("メッセージレイヤーがあふれました。(") + rest + ")");
            e.Variables().SetInt("s.overflowed", 1);
            // The reader sees the full page, clicks, and the rest goes on a fresh page.
            CScriptBlock wait("@", {}, tag.GetLine());
            CScriptBlock page("rp", {}, tag.GetLine());
            CScriptBlock more = tag;
            more.Set("data", rest);
            auto& queue = e.Caret().queue;
            queue.insert(queue.begin(), {wait, page, more});
            const std::string& data = tag.Get("data");
            CScriptBlock placed = tag;
            placed.Set("data", data.substr(0, data.size() - std::min(data.size(), rest.size())));
            s->Record(placed);
            return;
        }
        s->Record(tag);
    });
    e.RegisterTag("rt", [s](const CScriptBlock& tag, bool) {
        SMessageLayerState* state = s->Current();
        if (!state) return;
        if (tag.Has("omitblankline") && IsTrue(tag, "omitblankline")) {
            const auto& lines = state->layer->Lines();
            if (lines.empty() || lines.back()->Empty()) return;
        }
        state->layer->NewLine();
        state->layer->SetSuppressProhibit();
        s->Record(tag);
    });
    e.RegisterTag("rp", [&e, s](const CScriptBlock&, bool) {
        SMessageLayerState* state = s->Current();
        if (!state) return;
        // Handing the page to the backlog joins here once the backlog exists.
        state->pageTags.clear();
        state->pageFontStack = state->fontStack;
        if (e.IsSkipping())
            state->layer->ClearNow();
        else
            state->layer->Clear(state->out);
    });
}

void RegisterFontTags(CVelmora& e, const std::shared_ptr<CMessageState>& s) {
    e.RegisterTag("fontdefault",
                  [s](const CScriptBlock& tag, bool) { s->DefaultFont().SetAttributes(tag.Attributes()); });
    e.RegisterTag("fontinit", [s](const CScriptBlock& tag, bool) {
        SMessageLayerState* state = s->Current();
        if (!state) return;
        state->layer->SetProperty(s->DefaultFont());
        state->fontStack.assign(1, s->DefaultFont());
        s->Record(tag);
    });
    e.RegisterTag("font", [s](const CScriptBlock& tag, bool) {
        SMessageLayerState* state = s->Current();
        if (!state) return;
        CFontProperty style = state->layer->Property();
        style.SetAttributes(tag.Attributes());
        state->layer->SetProperty(style);
        if (IsTrue(tag, "stack") || state->fontStack.empty())
            state->fontStack.push_back(style);
        else
            state->fontStack.back() = style;
        s->Record(tag);
    });
    e.RegisterTag("/font", [&e, s](const CScriptBlock& tag, bool) {
        SMessageLayerState* state = s->Current();
        if (!state) return;
        if (state->fontStack.size() < 2) {
            e.LogTag(3, tag, e.Text("対になるfontタグが見つかりません。"));
            return;
        }
        state->fontStack.pop_back();
        state->layer->SetProperty(state->fontStack.back());
        s->Record(tag);
    });
}

}  // namespace

void RegisterMessageTags(CVelmora& engine) {
    auto state = std::make_shared<CMessageState>(engine);
    state->SetCurrentName("0");
    BindHooks(engine, state);
    RegisterLayerChange(engine, state);
    RegisterTextTags(engine, state);
    RegisterFontTags(engine, state);
}

}  // namespace velmora
