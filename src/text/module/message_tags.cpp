// The text tags that act on the current message layer: chgmsg, /chgmsg,
// print, ruby, /ruby, rt, rp and the font tags.
#include "text/module/message_handlers.h"

#include <algorithm>
#include <memory>
#include <string>

#include "display/stage.h"
#include "script/velmora.h"
#include "script/velmora_variables.h"
#include "text/module/message_state.h"

namespace velmora {
namespace {

// Shared tail of chgmsg and /chgmsg, reached only after Select has accepted name: the name becomes
// current, the change is logged at level 3 and the click glyph is removed from the layer.
void ChangeLayer(CVelmora& e, CMessageState* s, const CScriptBlock& tag, const std::string& name) {
    s->SetCurrentName(name);
    e.LogTag(3, tag, e.Text("メッセージレイヤーが ") + name + e.Text(" に変更されました。"));
    s->RemoveClickGlyph();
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
    // Any result other than -1 and -2 counts as fully placed.
    if (result != -2) return true;
    e.LogTag(2, tag, e.Text("メッセージレイヤーがあふれました。(") + rest + ")");
    e.Variables().SetInt("s.overflowed", 1);
    auto& queue = e.Executor().Caret().queue;
    // Inserting at the front makes these three blocks run next, in this order, ahead of whatever
    // was already queued; the first two take the line of the tag that overflowed.
    queue.insert(queue.begin(),
                 {CScriptBlock("@", {}, tag.GetLine()), CScriptBlock("rp", {}, tag.GetLine()), continuation});
    return false;
}

}  // namespace

namespace message_tags {

void Chgmsg(const TMessageCall& c) {
    CVelmora& e = c.engine;
    CMessageState* s = &c.state;
    const CScriptBlock& tag = c.tag;
    // With stack on, which is the default, the current name is saved for /chgmsg to return to; the
    // push happens before Select is checked.
    if (c.Flag("stack", true)) s->NameStack().push_back(s->CurrentName());
    // A chgmsg with no id selects the layer named "0".
    const std::string name = tag.Has("id") ? tag.Get("id") : std::string("0");
    // A false Select ends the tag here, so the current layer is unchanged and nothing is logged.
    if (!s->Select(name)) return;
    // The layered setting is touched only when the tag carries the attribute.
    if (tag.Has("layered")) s->SetLayered(name, c.Flag("layered", true));
    ChangeLayer(e, s, tag, name);
}

void EndChgmsg(const TMessageCall& c) {
    CVelmora& e = c.engine;
    CMessageState* s = &c.state;
    const CScriptBlock& tag = c.tag;
    // An unmatched /chgmsg only logs; the current layer stays as it is.
    if (s->NameStack().empty()) {
        e.LogTag(3, tag,
                 e.Text("対になるchgmsgタグが見つかりません。現在のメッセージレイヤーは ") +
                     s->CurrentName() + e.Text(" です。"));
        return;
    }
    const std::string name = s->NameStack().back();
    // The entry is popped before Select is checked, so a name that cannot be selected is still
    // consumed.
    s->NameStack().pop_back();
    if (!s->Select(name)) return;
    ChangeLayer(e, s, tag, name);
}

void Print(const TMessageCall& c) {
    CVelmora& e = c.engine;
    CMessageState* s = &c.state;
    const CScriptBlock& tag = c.tag;
    // Between ruby and /ruby the text is not placed; it collects as the ruby base, and /ruby
    // places it as one unit.
    if (s->rubyMode) {
        s->rubyBase += tag.Get("data");
        s->Record(tag);
        return;
    }
    // While debug skipping, text is neither placed nor recorded.
    if (e.Executor().IsDebugSkipping()) return;
    SMessageLayerState* state = s->Current();
    if (!state) return;
    std::string rest;
    // On a partial fit, rest receives the part of data that was not placed.
    const int result = state->layer->AddText(tag.Get("data"), &rest);
    // The continuation is this tag carrying only the unplaced rest, so it resumes where the page
    // filled.
    CScriptBlock more = tag;
    more.Set("data", rest);
    if (HandlePlaced(e, tag, result, rest, more)) {
        s->Record(tag);
    } else if (result == -2) {
        const std::string& data = tag.Get("data");
        CScriptBlock placed = tag;
        // The min keeps the length from going below zero; a rest longer than data gives an empty
        // prefix.
        placed.Set("data", data.substr(0, data.size() - std::min(data.size(), rest.size())));
        s->Record(placed);
    }
}

void Ruby(const TMessageCall& c) {
    CVelmora& e = c.engine;
    CMessageState* s = &c.state;
    const CScriptBlock& tag = c.tag;
    // Nested ruby is refused at level 1, and the base collected so far is kept.
    if (s->rubyMode) {
        e.LogTag(1, tag, e.Text("rubyタグは二重にできません。"));
        return;
    }
    s->rubyMode = true;
    s->rubyBase.clear();
    // Opening a ruby starts an empty base and takes the reading from the text attribute.
    s->rubyText = tag.Get("text");
    s->Record(tag);
}

void EndRuby(const TMessageCall& c) {
    CVelmora& e = c.engine;
    CMessageState* s = &c.state;
    const CScriptBlock& tag = c.tag;
    if (!s->rubyMode) {
        e.LogTag(1, tag, e.Text("対になるrubyタグが見つかりません。"));
        return;
    }
    // With debug skipping or no current layer nothing is placed, but ruby mode still ends and the
    // tag is recorded below.
    SMessageLayerState* state = e.Executor().IsDebugSkipping() ? nullptr : s->Current();
    if (state) {
        const int result = state->layer->AddUnit(s->rubyBase, s->rubyText);
        // The continuation is this /ruby tag itself, so it runs again with the same base and
        // reading once the page has been cleared.
        if (!HandlePlaced(e, tag, result, s->rubyBase, tag)) {
            // Overflow leaves ruby mode on: the queued /ruby places the
            // unit on the fresh page.
            if (result == -1) s->rubyMode = false;
            return;
        }
    }
    s->rubyMode = false;
    s->Record(tag);
}

void Rt(const TMessageCall& c) {
    CMessageState* s = &c.state;
    const CScriptBlock& tag = c.tag;
    SMessageLayerState* state = s->Current();
    if (!state) return;
    // With omitblankline (off by default), no line is added when the layer has no lines or its
    // last line is empty.
    if (c.Flag("omitblankline", false)) {
        const auto& lines = state->layer->Lines();
        if (lines.empty() || lines.back()->Empty()) return;
    }
    state->layer->NewLine();
    state->layer->SetSuppressProhibit();
    s->Record(tag);
}

void Rp(const TMessageCall& c) {
    CVelmora& e = c.engine;
    CMessageState* s = &c.state;
    SMessageLayerState* state = s->Current();
    if (!state) return;
    // The backlog page is written before pageTags is cleared, so it receives this page's tags and
    // the font stack as it stood when the page began.
    if (s->backlogWrite && s->Backlog()) {
        s->Backlog()->SetDefaultStyle(s->DefaultFont());
        s->Backlog()->AddPage(state->pageTags, state->pageFontStack, s->backlogIncludeFont,
                              e.Variables().GetString("s.backlog.annotation"), *state->layer);
    }
    state->pageTags.clear();
    // The next page starts from the font stack that is current now.
    state->pageFontStack = state->fontStack;
    if (e.Executor().IsSkipping())
        state->layer->ClearNow();
    else
        state->layer->Clear(state->out);
}

void Fontdefault(const TMessageCall& c) {
    CMessageState* s = &c.state;
    const CScriptBlock& tag = c.tag;
    // Only the stored default changes. The layer takes it at the next fontinit, and nothing is
    // recorded.
    s->DefaultFont().SetAttributes(tag.Attributes());
}

void Fontinit(const TMessageCall& c) {
    CMessageState* s = &c.state;
    const CScriptBlock& tag = c.tag;
    SMessageLayerState* state = s->Current();
    if (!state) return;
    state->layer->SetProperty(s->DefaultFont());
    // The stack is reset to a single default entry, which /font never pops.
    state->fontStack.assign(1, s->DefaultFont());
    s->Record(tag);
}

void Font(const TMessageCall& c) {
    CMessageState* s = &c.state;
    const CScriptBlock& tag = c.tag;
    SMessageLayerState* state = s->Current();
    if (!state) return;
    // The change starts from the layer's current property, so attributes the tag omits keep their
    // present values.
    CFontProperty style = state->layer->Property();
    style.SetAttributes(tag.Attributes());
    state->layer->SetProperty(style);
    // With stack on (the default) the style is pushed. With stack off it replaces the top entry,
    // so the next /font returns to the entry below. An empty stack is always pushed to.
    if (c.Flag("stack", true) || state->fontStack.empty())
        state->fontStack.push_back(style);
    else
        state->fontStack.back() = style;
    s->Record(tag);
}

void EndFont(const TMessageCall& c) {
    CVelmora& e = c.engine;
    CMessageState* s = &c.state;
    const CScriptBlock& tag = c.tag;
    SMessageLayerState* state = s->Current();
    if (!state) return;
    // The bottom entry is never popped. For example, the stack [default, A] pops A and reapplies
    // default, and a further /font only logs.
    if (state->fontStack.size() < 2) {
        e.LogTag(3, tag, e.Text("対になるfontタグが見つかりません。"));
        return;
    }
    state->fontStack.pop_back();
    state->layer->SetProperty(state->fontStack.back());
    s->Record(tag);
}

}  // namespace message_tags
}  // namespace velmora
