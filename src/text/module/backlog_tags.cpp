// backloglayer, writebacklog and backlog: where the backlog is shown, what
// it keeps, and what the page-by-page backlog screen hides and shows.
#include <string>

#include "display/stage.h"
#include "display/velmora_layer.h"
#include "script/play_modes.h"
#include "script/velmora.h"
#include "script/velmora_variables.h"
#include "text/module/message_handlers.h"
#include "text/module/message_state.h"

namespace velmora::message_tags {

namespace {

// The backlog as the layer tree shows it (a page flip may have copied it),
// else the engine's own.
CBackLog* ShownBacklog(CVelmora& e, CMessageState& s) {
    // The front object is a different backlog when a page flip copied it. A front that is not a
    // CBackLog gives null from the cast and falls through.
    if (CStage* stage = e.Stage()) {
        if (auto node = stage->FindLayer(e.PlayModes().BacklogId()))
            if (auto shown = std::dynamic_pointer_cast<CBackLog>(node->FrontObject())) return shown.get();
    }
    return s.Backlog().get();
}

}  // namespace

// With no engine backlog, the tag returns at once and none of its attributes take effect.
void Backloglayer(const TMessageCall& c) {
    CVelmora& e = c.engine;
    CMessageState& s = c.state;
    CBackLog* backlog = s.Backlog().get();
    if (!backlog) return;
    CVelmoraVariables& vars = e.Variables();
    if (c.Has("id")) e.PlayModes().SetBacklogId(c.Text("id"));
    if (c.Has("write")) s.backlogWrite = c.Flag("write", true);
    if (c.Has("includefont")) s.backlogIncludeFont = c.Flag("includefont", true);
    if (c.Has("set_margin_top")) backlog->SetMarginTop(c.Float("set_margin_top"));
    if (c.Has("set_margin_middle")) backlog->SetMarginMiddle(c.Float("set_margin_middle"));
    if (c.Has("set_margin_bottom")) backlog->SetMarginBottom(c.Float("set_margin_bottom"));
    // With bind 1, a layer wrapping the engine's backlog is added only when none exists under the
    // id, so an existing layer is never replaced.
    if (c.Has("bind")) {
        if (CStage* stage = e.Stage()) {
            const std::string& id = e.PlayModes().BacklogId();
            if (!c.Flag("bind", true)) {
                stage->Root()->SetChild(id, nullptr);
            } else if (!stage->FindLayer(id)) {
                stage->Root()->SetChild(id, std::make_shared<CVelmoraLayer>(stage->Renderer(), s.Backlog()));
            }
        }
    }
    // Without a tree layer, shown and backlog are the same object.
    CBackLog* shown = ShownBacklog(e, s);
    // Clears only when neither the shown copy nor the engine's backlog has a page shown.
    if (c.Flag("clear", false) && shown->FirstShown() < 0 && backlog->FirstShown() < 0) {
        shown->ClosePaged();
        backlog->Clear();
    }
    // The page count comes from the engine's backlog; the shown range and the scroll limit come
    // from the copy on screen.
    if (c.Has("get_page_size")) vars.SetInt(c.Text("get_page_size"), static_cast<int>(backlog->PageCount()));
    if (c.Has("get_displayed_page_min")) vars.SetInt(c.Text("get_displayed_page_min"), shown->FirstShown());
    if (c.Has("get_displayed_page_max")) vars.SetInt(c.Text("get_displayed_page_max"), shown->LastShown());
    if (c.Has("get_scroll_max")) vars.SetInt(c.Text("get_scroll_max"), static_cast<int>(shown->ScrollMax()));
    if (c.Has("page")) {
        const int page = c.Int("page");
        // An out-of-range page returns silently and leaves both variables unchanged.
        if (page < 0 || page >= static_cast<int>(backlog->PageCount())) return;
        const CBackLog::CPage& p = backlog->Page(static_cast<size_t>(page));
        if (c.Has("get_page_annotation")) vars.SetString(c.Text("get_page_annotation"), p.annotation);
        if (c.Has("get_page_offset")) vars.SetInt(c.Text("get_page_offset"), static_cast<int>(p.offset));
    }
}

// Only the text "0" turns writing off; "1" or any other text turns it on.
void Writebacklog(const TMessageCall& c) {
    c.state.backlogWrite = c.Text("mode") != "0";
}

// allow is applied on every call with a default of 1, so a backlog tag without allow enables the
// backlog again.
void Backlog(const TMessageCall& c) {
    CVelmora& e = c.engine;
    CMessageState& s = c.state;
    CPlayModes& modes = e.PlayModes();
    modes.SetBacklogAllowed(c.Flag("allow", true));
    if (c.Has("includefont")) s.backlogIncludeFont = c.Flag("includefont", true);
    if (c.Has("messagelayer")) {
        // Made if it does not exist; the current layer stays current.
        const std::string current = s.CurrentName();
        // Selecting the layer creates it, and selecting the old name again restores the current
        // layer.
        s.Select(c.Text("messagelayer"));
        s.Select(current);
        modes.SetBacklogId(c.Text("messagelayer"));
    }
    // Runs on every call with the current layer's name, whether or not layer was given.
    modes.SetBacklogLayer(s.CurrentName(), c.Text("layer"));
    if (c.Has("hide")) modes.SetBacklogHideList(c.List("hide"));
    // Unlike backloglayer's clear, this does not check whether the backlog is open.
    if (c.Flag("clear", false) && s.Backlog()) s.Backlog()->Clear();
}

}  // namespace velmora::message_tags
