/*
 * Describes the message tags and their attributes in one table, and offers the module to the
 * engine services as message text, backlog view and glyph cache, withdrawing these when destroyed.
 * Wait, reveal and glyph calls act on the current message layer held by CMessageState. ReadNewText
 * and ReadHoveredLink pass newly revealed text and hovered links to a read-aloud service, tracking
 * per layer how much was already passed. Update scrolls the paged backlog by wheel, keys or drag
 * while it is open, and OpenPaged and ClosePaged hide and restore the current layer around that
 * view.
 */
#include "text/module/message_module.h"

#include <algorithm>

#include "display/stage.h"
#include "input/input.h"
#include "script/engine_services.h"
#include "script/font_attributes.h"
#include "script/handler_attributes.h"
#include "script/play_modes.h"
#include "script/read_aloud.h"
#include "script/velmora.h"
#include "text/module/message_handlers.h"

namespace velmora {

namespace {

using namespace message_tags;

// clang-format off
using T = EAttributeType;
// Each row holds the tag name, its handler, a description and its attributes, each given with a
// type, default and description. linkreset and linkenable share one handler.
const TTagRow<CMessageState> kTags[] = {
    {"chgmsg", Chgmsg, "makes another message layer current, making it when it does not exist",
     {{"id", T::TEXT, "0", "the message layer"},
      {"stack", T::FLAG, "1", "remember the current layer, for /chgmsg"},
      {"layered", T::FLAG, "", "1 puts the message layer into the layer tree, 0 takes it out; unchanged when missing"}}},
    {"/chgmsg", EndChgmsg, "makes the message layer current again that was current before the last chgmsg"},
    {"print", Print, "adds text to the current message layer",
     {{"data", T::TEXT, "", "the text"}}},
    {"ruby", Ruby, "starts text that carries ruby; /ruby ends it",
     {{"text", T::TEXT, "", "the ruby"}}},
    {"/ruby", EndRuby, "places the text since ruby with its ruby"},
    {"rt", Rt, "starts a new line",
     {{"omitblankline", T::FLAG, "0", "no new line when the current line is empty"}}},
    {"rp", Rp, "ends the page: keeps it in the backlog and clears the message layer"},
    {"fontdefault", Fontdefault, "sets the default style of the message layers' text", {VELMORA_FONT_ATTRIBUTES}},
    {"fontinit", Fontinit, "returns the current message layer's text to the default style"},
    {"font", Font, "changes the style of the text that follows",
     {{"stack", T::FLAG, "1", "keep the style before, for /font; 0 replaces it"},
      {"exclude_backlog", T::FLAG, "0", "the backlog does not show the change"},
      VELMORA_FONT_ATTRIBUTES}},
    {"/font", EndFont, "returns to the style before the last font"},
    {"prohibit", Prohibit, "sets the characters that may not start or end a line",
     {{"head", T::TEXT, "", "the characters that may not start a line; the standard ones when empty"},
      {"foot", T::TEXT, "", "the characters that may not end a line; the standard ones when empty"}}},
    {"indent", Indent, "sets the brackets that indent the lines after their opening one",
     {{"pair", T::TEXT, "", "pairs of characters, opening and closing"},
      {"nest", T::FLAG, "0", "indent again in nested brackets"},
      {"range", T::INT, "0", "the most characters an opening bracket may be from the line's start"}}},
    {"wordparts", Wordparts, "sets the characters that make up words, which lines do not break",
     {{"parts", T::TEXT, "", "the characters"}}},
    {"scetween", Scetween, "empties a list of the characters' animations or adds one to it",
     {{"mode", T::TEXT, "", "init empties the list, add adds to it"},
      {"type", T::TEXT, "", "the list: in, out, show, hide, backlog_down_in, backlog_down_out, backlog_up_in or backlog_up_out"},
      {"param", T::TEXT, "", "left, top, alpha, xscale, yscale or rotate, each character's or (entireleft, ...) each block's"},
      {"ease", T::TEXT, "", "the easing's name; none is linear"},
      {"diff", T::FLOAT, "0", "how far from its own value the property starts or ends"},
      {"delay", T::FLOAT, "0", "milliseconds between the characters' starts"},
      {"time", T::FLOAT, "", "the animation's milliseconds"},
      {"msec", T::FLOAT, "0", "the animation's milliseconds when time is missing"},
      {"randomdelay", T::FLAG, "1", "the characters start in a random order"}}},
    {"scein", Scein, "shows the current message layer's text with its show animations"},
    {"sceout", Sceout, "hides the current message layer's text with its hide animations"},
    // The link's handler hands every attribute of the tag on to the tag named by handler.
    {"link", Link, "starts text that runs a handler when clicked; /link ends it",
     {VELMORA_HANDLER_ATTRIBUTES}, true},
    {"/link", EndLink, "ends the text of the last link"},
    {"linkreset", Linkenable, "enables the links of the current message layer"},
    {"linkenable", Linkenable, "enables the links of the current message layer"},
    {"linkdisable", Linkdisable, "disables the links of the current message layer"},
    {"glyph", Glyph, "sets the layers the current message layer shows while it waits for a click",
     {{"layer", T::LAYER, "", "the layer shown at a click wait"},
      {"left", T::INT, "0", "its left, from the text's end with homing"},
      {"top", T::INT, "0", "its top, from the text's end with homing"},
      {"rplayer", T::LAYER, "", "the layer shown at the end of a page"},
      {"rpleft", T::INT, "0", "its left, from the text's end with homing"},
      {"rptop", T::INT, "0", "its top, from the text's end with homing"},
      {"homing", T::FLAG, "0", "the glyph follows the end of the text"}}},
    {"backloglayer", Backloglayer, "sets up the backlog's layer and what it keeps, and reads its pages into variables",
     {{"id", T::LAYER, "", "the name the backlog's layer has in the layer tree"},
      {"write", T::FLAG, "", "pages go to the backlog"},
      {"includefont", T::FLAG, "", "the backlog keeps the pages' styles"},
      {"set_margin_top", T::FLOAT, "", "the margin above each page"},
      {"set_margin_middle", T::FLOAT, "", "the margin between pages"},
      {"set_margin_bottom", T::FLOAT, "", "the margin below each page"},
      {"bind", T::FLAG, "", "1 puts the backlog into the layer tree under id, 0 takes it out"},
      {"clear", T::FLAG, "0", "deletes every page while the backlog is closed"},
      {"get_page_size", T::VARIABLE, "", "receives the number of pages"},
      {"get_displayed_page_min", T::VARIABLE, "", "receives the first page shown"},
      {"get_displayed_page_max", T::VARIABLE, "", "receives the last page shown"},
      {"get_scroll_max", T::VARIABLE, "", "receives the largest scroll offset"},
      {"page", T::INT, "", "the page that get_page_annotation and get_page_offset ask about"},
      {"get_page_annotation", T::VARIABLE, "", "receives the page's annotation"},
      {"get_page_offset", T::VARIABLE, "", "receives the page's offset in the backlog"}}},
    {"writebacklog", Writebacklog, "turns the writing of pages to the backlog on or off",
     {{"mode", T::FLAG, "1", "write pages to the backlog"}}},
    {"backlog", Backlog, "sets whether the backlog may open and how it shows",
     {{"allow", T::FLAG, "1", "the backlog may open"},
      {"includefont", T::FLAG, "", "the backlog keeps the pages' styles"},
      {"messagelayer", T::TEXT, "", "the message layer that shows the pages one by one"},
      {"layer", T::LAYER, "", "a layer shown while the backlog is open; none when missing"},
      {"hide", T::LIST, "", "the layers hidden while the backlog is open"},
      {"clear", T::FLAG, "0", "deletes every page"}}},
};
// clang-format on

}  // namespace

// The state is reset once here, so it is ready before Describe or Connect runs.
CMessageModule::CMessageModule(CVelmora& engine) : m_state(engine) {
    m_state.Reset();
}

// Tag names go into a set, so calling Describe again adds no duplicates.
CModuleDescriptor CMessageModule::Describe() {
    for (const auto& row : kTags) m_ownTags.insert(row.name);
    CModuleDescriptor descriptor("message");
    descriptor.Tags(m_state, TTagTable<CMessageState>(kTags)).VarOperations(m_state, MessageQueries());
    return descriptor;
}

// The pointer is kept so the destructor can withdraw exactly what was offered here.
void CMessageModule::Connect(CEngineServices& services, CEngineEvents&) {
    m_services = &services;
    services.Offer<IMessageText>(this);
    services.Offer<IBacklogView>(this);
    services.Offer<std::shared_ptr<CFontRenderer::CGlyphCache>>(&m_state.Glyphs());
}

// Withdraws only when Connect ran, because m_services is null otherwise.
CMessageModule::~CMessageModule() {
    if (m_services) {
        m_services->Withdraw<IMessageText>(this);
        m_services->Withdraw<IBacklogView>(this);
        m_services->Withdraw<std::shared_ptr<CFontRenderer::CGlyphCache>>(&m_state.Glyphs());
    }
}

// The flag is not used: every reset returns the message state to its start.
void CMessageModule::Reset(bool) {
    m_state.Reset();
}

// Returns true while the wait must hold. waitAppear is checked first, so a caret with both waits
// holds only on the appear animation.
bool CMessageModule::HoldsWait(const CCaret& caret) {
    if (caret.waitAppear) return !AppearDone();
    if (caret.waitDisappear) return !DisappearDone();
    return false;
}

// With no current layer the animation counts as done, so a wait cannot hang on a missing layer.
bool CMessageModule::AppearDone() {
    SMessageLayerState* state = m_state.Current();
    return !state || state->layer->AppearDone();
}

// Uses the same no-layer rule as AppearDone.
bool CMessageModule::DisappearDone() {
    SMessageLayerState* state = m_state.Current();
    return !state || state->layer->DisappearDone();
}

// Completes the running character animations at once.
void CMessageModule::FinishAppear() {
    if (SMessageLayerState* state = m_state.Current()) state->layer->FinishTweens();
}

// An immediate reveal passes an empty tween list, so the characters appear with no animation. The
// new text is then handed to the reader.
void CMessageModule::StartReveal(bool immediate) {
    SMessageLayerState* state = m_state.Current();
    if (!state) return;
    state->layer->StartReveal(immediate ? CTextLayer::TCharTweenList() : state->in, true);
    ReadNewText();
}

void CMessageModule::ShowClickGlyph() {
    m_state.ShowClickGlyph();
    // A page can wait without revealing (stop): its text is read all the same.
    ReadNewText();
}

// Reading finds layers and never makes one (Current would, before the
// script has set its fonts).
void CMessageModule::ReadNewText() {
    // Returns early when the layer or a reader is missing, leaving the marks untouched.
    SMessageLayerState* state = m_state.Find(m_state.CurrentName());
    CVelmora& e = m_state.Engine();
    IReadAloud* reader = e.Services().Find<IReadAloud>();
    if (!state || !reader) return;
    const CLinkableTextLayer& layer = *state->layer;
    // A layer name seen for the first time gets a new mark.
    SReadMark& mark = m_readMarks[m_state.CurrentName()];
    // Cleared text starts again with new line objects.
    const auto first = layer.Lines().empty() ? nullptr : layer.Lines().front();
    // Comparing the first line object shows whether the layer was cleared and refilled. If so,
    // counting starts again from 0.
    if (first != mark.firstLine.lock()) {
        mark.firstLine = first;
        mark.count = 0;
    }
    // The min guards against text that shrank: with 40 counted and 25 present, reading starts at
    // 25.
    const int from = std::min(mark.count, layer.CharCount());
    // The count moves forward before the skip check, so skipped text is never read later.
    mark.count = layer.CharCount();
    // Text passed while skipping counts as read.
    if (from == mark.count || e.Executor().IsSkipping()) return;
    const std::string text = layer.ReadingText(from, mark.count);
    // Text that follows a click wait is the reader moving on: what is still
    // being read stops. After a timed wait it follows what was read.
    const CCaret& caret = e.Executor().Caret();
    // Interrupts only when the wait that just ended was a click wait.
    const bool interrupt =
        caret.reason == CVelmora::WAIT_NONE && caret.previousReason == CVelmora::WAIT_CLICK;
    if (!text.empty()) reader->Say(text, interrupt);
}

// Gives only the revealed characters, not text still waiting to appear.
std::string CMessageModule::ShownText() {
    SMessageLayerState* state = m_state.Find(m_state.CurrentName());
    return state ? state->layer->ReadingText(0, state->layer->RevealedCount()) : std::string();
}

// With links disabled nothing counts as hovered, which resets m_spokenLink, so hovering again
// later speaks again. If several links report hover, the last one in order wins.
void CMessageModule::ReadHoveredLink() {
    SMessageLayerState* state = m_state.Find(m_state.CurrentName());
    IReadAloud* reader = m_state.Engine().Services().Find<IReadAloud>();
    if (!state || !reader) return;
    const CLinkableTextLayer& layer = *state->layer;
    std::shared_ptr<CLinkableTextLayer::COneLink> hovered;
    if (layer.LinksEnabled())
        for (const auto& link : layer.Links())
            if (link->Hovered() && !link->Chars().empty()) hovered = link;
    // A link that stays hovered is spoken only once.
    if (hovered == m_spokenLink.lock()) return;
    m_spokenLink = hovered;
    if (!hovered) return;
    // A link's characters need not be in order, so the lowest and highest numbers are found. For
    // example, numbers 10 to 14 read the range [10, 15).
    int first = hovered->Chars().front()->number, last = first;
    for (const auto& c : hovered->Chars()) {
        first = std::min(first, c->number);
        last = std::max(last, c->number);
    }
    const std::string text = layer.ReadingText(first, last + 1);
    if (!text.empty()) reader->Say(text, true);
}

// Always returns true. When the paged backlog is closed, hidden or missing, dragging is cancelled
// so a later open does not resume an old drag.
bool CMessageModule::Update(uint32_t) {
    ReadHoveredLink();
    CVelmora& e = m_state.Engine();
    CStage* stage = e.Stage();
    auto node = stage ? stage->FindLayer(e.PlayModes().BacklogId()) : nullptr;
    auto front = node ? std::dynamic_pointer_cast<CBackLog>(node->FrontObject()) : nullptr;
    if (!front || front->FirstShown() < 0 || !node->Visible()) {
        m_dragging = false;
        return true;
    }
    // A notch or a key press moves the column by about two lines.
    constexpr float kStep = 40;
    constexpr int kUp = 38, kDown = 40;
    CVelmoraInput& input = e.Input();
    float dy = 0;
    // Wheel and key can add up in one frame: wheel up with the up key held gives 80.
    if (input.IsDecide(CInputBase::kWheelUp) || input.IsPush(kUp)) dy += kStep;
    if (input.IsDecide(CInputBase::kWheelDown) || input.IsPush(kDown)) dy -= kStep;
    float x = 0, y = 0;
    input.GamePoint(x, y);
    // Pressing button 1 starts a drag at the pointer's y. While it stays down, each frame adds the
    // movement since the last frame, so going from 300 to 320 adds 20. Releasing it ends the drag.
    if (input.IsDownEdge(1)) {
        m_dragging = true;
        m_dragY = y;
    } else if (m_dragging && input.IsDown(1)) {
        dy += y - m_dragY;
        m_dragY = y;
    } else {
        m_dragging = false;
    }
    // With no movement, the backlog is not scrolled at all.
    if (dy == 0) return true;
    front->ScrollBy(dy);
    // The page waiting for the next flip moves with it.
    if (auto back = std::dynamic_pointer_cast<CBackLog>(node->BackObject()); back && back != front)
        back->SetTop(front->Top());
    return true;
}

// Returns true on failure: an unknown layer, no backlog, or a backlog that refuses to open. On
// success, the current layer, if it is not the one showing the pages, loses its links, finishes
// its animations and plays its hide animations.
bool CMessageModule::OpenPaged(const std::string& id) {
    SMessageLayerState* shown = m_state.Find(id);
    if (!shown || !m_state.Backlog() || m_state.Backlog()->OpenPaged(shown->layer)) return true;
    if (SMessageLayerState* current = m_state.Current(); current && current != shown) {
        current->layer->DisableLinks();
        current->layer->FinishTweensAndRelayout();
        current->layer->StartReveal(current->hide, false);
    }
    return false;
}

// With no backlog, this reports true.
bool CMessageModule::StepPage(bool older, bool newer) {
    return !m_state.Backlog() || m_state.Backlog()->StepPage(older, newer);
}

// Reverses OpenPaged: the current layer gets its links back and plays its show animations before
// the backlog closes.
void CMessageModule::ClosePaged() {
    if (SMessageLayerState* current = m_state.Current()) {
        current->layer->EnableLinks();
        current->layer->FinishTweensAndRelayout();
        current->layer->StartReveal(current->show, false);
    }
    if (m_state.Backlog()) m_state.Backlog()->ClosePaged();
}

}  // namespace velmora
