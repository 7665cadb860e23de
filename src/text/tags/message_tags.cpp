// The message-layer registry and the text tags that act on its current layer.
#include "text/tags/message_tags.h"

#include <algorithm>
#include <memory>
#include <string>

#include "display/stage.h"
#include "script/velmora.h"
#include "script/velmora_variables.h"
#include "text/tags/message_state.h"

namespace velmora {
namespace {

// Only the value "0" counts as false.
bool IsTrue(const CScriptBlock& tag, const char* name) {
    return tag.Get(name) != "0";
}

// Each hook holds the shared state, keeping it alive as long as the engine keeps the hooks.
void BindHooks(CVelmora& e, const std::shared_ptr<CMessageState>& s) {
    CVelmora::SMessageHooks hooks;
    hooks.appearDone = [s] {
        SMessageLayerState* state = s->Current();
        // With no current layer, the text counts as done, so nothing waits on it.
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
    hooks.showClickGlyph = [s] { s->ShowClickGlyph(); };
    hooks.removeClickGlyph = [s] { s->RemoveClickGlyph(); };
    hooks.reset = [s] { s->Reset(); };
    e.SetMessageHooks(std::move(hooks));
}

void ChangeLayer(CVelmora& e, const std::shared_ptr<CMessageState>& s, const CScriptBlock& tag,
                 const std::string& name) {
    s->SetCurrentName(name);
    e.LogTag(3, tag, e.Text("メッセージレイヤーが ") + name + e.Text(" に変更されました。"));
    // The click glyph is removed after the current name has changed.
    s->RemoveClickGlyph();
}

void RegisterLayerChange(CVelmora& e, const std::shared_ptr<CMessageState>& s) {
    e.RegisterTag("chgmsg", [&e, s](const CScriptBlock& tag, bool) {
        // With stack set, the old name is pushed before the switch so that /chgmsg can return to
        // it.
        if (IsTrue(tag, "stack")) s->NameStack().push_back(s->CurrentName());
        // A tag without an id selects layer "0".
        const std::string name = tag.Has("id") ? tag.Get("id") : std::string("0");
        if (!s->Select(name)) return;
        // The layered setting changes only when the tag carries the attribute.
        if (tag.Has("layered")) s->SetLayered(name, IsTrue(tag, "layered"));
        ChangeLayer(e, s, tag, name);
    });
    e.RegisterTag("/chgmsg", [&e, s](const CScriptBlock& tag, bool) {
        // An empty name stack logs the problem and keeps the current layer.
        if (s->NameStack().empty()) {
            e.LogTag(3, tag,
                     e.Text("対になるchgmsgタグが見つかりません。現在のメッセージレイヤーは ") +
                         s->CurrentName() + e.Text(" です。"));
            return;
        }
        const std::string name = s->NameStack().back();
        s->NameStack().pop_back();
        if (!s->Select(name)) return;
        ChangeLayer(e, s, tag, name);
    });
}

// The results of placing text: -1 drops the unit with a message; -2 logs the
// overflow, sets s.overflowed and queues a click wait, a page end and the
// continuation, so the reader sees the full page before the rest goes on a
// fresh one. True when the whole text was placed.
bool HandlePlaced(CVelmora& e, const CScriptBlock& tag, int result, const std::string& rest,
                  const CScriptBlock& continuation) {
    if (result == -1) {
        e.LogTag(2, tag,
                 e.Text("このシナリオブロックは単体で一行に収まらないため無視されます。(") + rest + ")");
        return false;
    }
    if (result != -2) return true;
    e.LogTag(2, tag, e.Text("メッセージレイヤーがあふれました。(") + rest + ")");
    e.Variables().SetInt("s.overflowed", 1);
    auto& queue = e.Caret().queue;
    // These go to the front of the queue in order: the click wait, the page end, and then the
    // continuation that carries the text left over.
    queue.insert(queue.begin(),
                 {CScriptBlock("@", {}, tag.GetLine()), CScriptBlock("rp", {}, tag.GetLine()), continuation});
    return false;
}

void RegisterTextTags(CVelmora& e, const std::shared_ptr<CMessageState>& s) {
    e.RegisterTag("print", [&e, s](const CScriptBlock& tag, bool) {
        // Inside ruby, printed text only adds to the base; it is placed as one unit by /ruby.
        if (s->rubyMode) {
            s->rubyBase += tag.Get("data");
            s->Record(tag);
            return;
        }
        // While debug skipping, text is neither placed nor recorded.
        if (e.IsDebugSkipping()) return;
        SMessageLayerState* state = s->Current();
        if (!state) return;
        std::string rest;
        const int result = state->layer->AddText(tag.Get("data"), &rest);
        CScriptBlock more = tag;
        more.Set("data", rest);
        if (HandlePlaced(e, tag, result, rest, more)) {
            s->Record(tag);
        } else if (result == -2) {
            const std::string& data = tag.Get("data");
            CScriptBlock placed = tag;
            // Only the placed part is recorded: data "abcdef" with rest "def" records "abc", and
            // min keeps the length from going below zero. A unit dropped with -1 records nothing.
            placed.Set("data", data.substr(0, data.size() - std::min(data.size(), rest.size())));
            s->Record(placed);
        }
    });
    e.RegisterTag("ruby", [&e, s](const CScriptBlock& tag, bool) {
        // Ruby cannot be nested; the second tag is logged and ignored.
        if (s->rubyMode) {
            e.LogTag(1, tag, e.Text("rubyタグは二重にできません。"));
            return;
        }
        s->rubyMode = true;
        s->rubyBase.clear();
        s->rubyText = tag.Get("text");
        s->Record(tag);
    });
    e.RegisterTag("/ruby", [&e, s](const CScriptBlock& tag, bool) {
        if (!s->rubyMode) {
            e.LogTag(1, tag, e.Text("対になるrubyタグが見つかりません。"));
            return;
        }
        // While debug skipping, no unit is placed, but ruby mode still ends and the tag is
        // recorded.
        SMessageLayerState* state = e.IsDebugSkipping() ? nullptr : s->Current();
        if (state) {
            const int result = state->layer->AddUnit(s->rubyBase, s->rubyText);
            if (!HandlePlaced(e, tag, result, s->rubyBase, tag)) {
                // Overflow leaves ruby mode on: the queued /ruby places the
                // unit on the fresh page.
                if (result == -1) s->rubyMode = false;
                return;
            }
        }
        s->rubyMode = false;
        s->Record(tag);
    });
    e.RegisterTag("rt", [s](const CScriptBlock& tag, bool) {
        SMessageLayerState* state = s->Current();
        if (!state) return;
        // With omitblankline, no new line is started when the layer has no lines or its last line
        // is empty.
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
        // The backlog takes the page here (with s.backlog.annotation) once it exists.
        state->pageTags.clear();
        state->pageFontStack = state->fontStack;
        // While skipping, the layer is cleared at once; otherwise it clears with the layer's out
        // tweens.
        if (e.IsSkipping())
            state->layer->ClearNow();
        else
            state->layer->Clear(state->out);
    });
}

void RegisterFontTags(CVelmora& e, const std::shared_ptr<CMessageState>& s) {
    // Changes only the default font: the current layer keeps its font, and the tag is not
    // recorded.
    e.RegisterTag("fontdefault",
                  [s](const CScriptBlock& tag, bool) { s->DefaultFont().SetAttributes(tag.Attributes()); });
    e.RegisterTag("fontinit", [s](const CScriptBlock& tag, bool) {
        SMessageLayerState* state = s->Current();
        if (!state) return;
        state->layer->SetProperty(s->DefaultFont());
        // The font stack becomes a single entry holding the default font.
        state->fontStack.assign(1, s->DefaultFont());
        s->Record(tag);
    });
    e.RegisterTag("font", [s](const CScriptBlock& tag, bool) {
        SMessageLayerState* state = s->Current();
        if (!state) return;
        // Starts from the layer's current property, so attributes the tag does not give keep their
        // values.
        CFontProperty style = state->layer->Property();
        style.SetAttributes(tag.Attributes());
        state->layer->SetProperty(style);
        // With stack set, or when the stack is empty, a new entry is pushed; otherwise the top
        // entry is replaced.
        if (IsTrue(tag, "stack") || state->fontStack.empty())
            state->fontStack.push_back(style);
        else
            state->fontStack.back() = style;
        s->Record(tag);
    });
    e.RegisterTag("/font", [&e, s](const CScriptBlock& tag, bool) {
        SMessageLayerState* state = s->Current();
        if (!state) return;
        // The bottom entry is never popped, so the stack always keeps a font to return to.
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
    // The hooks are bound and the state reset before any tag is registered, so each tag handler
    // shares this one state.
    auto state = std::make_shared<CMessageState>(engine);
    BindHooks(engine, state);
    state->Reset();
    RegisterLayerChange(engine, state);
    RegisterTextTags(engine, state);
    RegisterFontTags(engine, state);
    RegisterLayoutTags(engine, state);
    RegisterTextTweenTags(engine, state);
    RegisterLinkAndGlyphTags(engine, state);
}

}  // namespace velmora
