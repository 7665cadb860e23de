#include "text/module/message_module.h"

#include <algorithm>

#include "display/stage.h"
#include "input/input.h"
#include "script/engine_services.h"
#include "script/play_modes.h"
#include "script/read_aloud.h"
#include "script/velmora.h"
#include "text/module/message_handlers.h"

namespace velmora {

namespace {

using namespace message_tags;

// clang-format off
const TTagRow<CMessageState> kTags[] = {
    {"chgmsg", Chgmsg},
    {"/chgmsg", EndChgmsg},
    {"print", Print},
    {"ruby", Ruby},
    {"/ruby", EndRuby},
    {"rt", Rt},
    {"rp", Rp},
    {"fontdefault", Fontdefault},
    {"fontinit", Fontinit},
    {"font", Font},
    {"/font", EndFont},
    {"prohibit", Prohibit},
    {"indent", Indent},
    {"wordparts", Wordparts},
    {"scetween", Scetween},
    {"scein", Scein},
    {"sceout", Sceout},
    {"link", Link},
    {"/link", EndLink},
    {"linkreset", Linkenable},
    {"linkenable", Linkenable},
    {"linkdisable", Linkdisable},
    {"glyph", Glyph},
    {"backloglayer", Backloglayer},
    {"writebacklog", Writebacklog},
    {"backlog", Backlog},
};
// clang-format on

}  // namespace

CMessageModule::CMessageModule(CVelmora& engine) : m_state(engine) {
    m_state.Reset();
}

CModuleDescriptor CMessageModule::Describe() {
    for (const auto& row : kTags) m_ownTags.insert(row.name);
    CModuleDescriptor descriptor("message");
    descriptor.Tags(m_state, TTagTable<CMessageState>(kTags)).VarOperations(m_state, MessageQueries());
    return descriptor;
}

void CMessageModule::Connect(CEngineServices& services, CEngineEvents&) {
    m_services = &services;
    services.Offer<IMessageText>(this);
    services.Offer<IBacklogView>(this);
}

CMessageModule::~CMessageModule() {
    if (m_services) {
        m_services->Withdraw<IMessageText>(this);
        m_services->Withdraw<IBacklogView>(this);
    }
}

void CMessageModule::Reset(bool) {
    m_state.Reset();
}

bool CMessageModule::HoldsWait(const CCaret& caret) {
    if (caret.waitAppear) return !AppearDone();
    if (caret.waitDisappear) return !DisappearDone();
    return false;
}

bool CMessageModule::AppearDone() {
    SMessageLayerState* state = m_state.Current();
    return !state || state->layer->AppearDone();
}

bool CMessageModule::DisappearDone() {
    SMessageLayerState* state = m_state.Current();
    return !state || state->layer->DisappearDone();
}

void CMessageModule::FinishAppear() {
    if (SMessageLayerState* state = m_state.Current()) state->layer->FinishTweens();
}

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
    SMessageLayerState* state = m_state.Find(m_state.CurrentName());
    CVelmora& e = m_state.Engine();
    IReadAloud* reader = e.Services().Find<IReadAloud>();
    if (!state || !reader) return;
    const CLinkableTextLayer& layer = *state->layer;
    SReadMark& mark = m_readMarks[m_state.CurrentName()];
    // Cleared text starts again with new line objects.
    const auto first = layer.Lines().empty() ? nullptr : layer.Lines().front();
    if (first != mark.firstLine.lock()) {
        mark.firstLine = first;
        mark.count = 0;
    }
    const int from = std::min(mark.count, layer.CharCount());
    mark.count = layer.CharCount();
    // Text passed while skipping counts as read.
    if (from == mark.count || e.IsSkipping()) return;
    const std::string text = layer.ReadingText(from, mark.count);
    // Text that follows a click wait is the reader moving on: what is still
    // being read stops. After a timed wait it follows what was read.
    const CVelmora::CCaret& caret = e.Caret();
    const bool interrupt =
        caret.reason == CVelmora::WAIT_NONE && caret.previousReason == CVelmora::WAIT_CLICK;
    if (!text.empty()) reader->Say(text, interrupt);
}

std::string CMessageModule::ShownText() {
    SMessageLayerState* state = m_state.Find(m_state.CurrentName());
    return state ? state->layer->ReadingText(0, state->layer->RevealedCount()) : std::string();
}

void CMessageModule::ReadHoveredLink() {
    SMessageLayerState* state = m_state.Find(m_state.CurrentName());
    IReadAloud* reader = m_state.Engine().Services().Find<IReadAloud>();
    if (!state || !reader) return;
    const CLinkableTextLayer& layer = *state->layer;
    std::shared_ptr<CLinkableTextLayer::COneLink> hovered;
    if (layer.LinksEnabled())
        for (const auto& link : layer.Links())
            if (link->Hovered() && !link->Chars().empty()) hovered = link;
    if (hovered == m_spokenLink.lock()) return;
    m_spokenLink = hovered;
    if (!hovered) return;
    int first = hovered->Chars().front()->number, last = first;
    for (const auto& c : hovered->Chars()) {
        first = std::min(first, c->number);
        last = std::max(last, c->number);
    }
    const std::string text = layer.ReadingText(first, last + 1);
    if (!text.empty()) reader->Say(text, true);
}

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
    if (input.IsDecide(CInputBase::kWheelUp) || input.IsPush(kUp)) dy += kStep;
    if (input.IsDecide(CInputBase::kWheelDown) || input.IsPush(kDown)) dy -= kStep;
    float x = 0, y = 0;
    input.GamePoint(x, y);
    if (input.IsDownEdge(1)) {
        m_dragging = true;
        m_dragY = y;
    } else if (m_dragging && input.IsDown(1)) {
        dy += y - m_dragY;
        m_dragY = y;
    } else {
        m_dragging = false;
    }
    if (dy == 0) return true;
    front->ScrollBy(dy);
    // The page waiting for the next flip moves with it.
    if (auto back = std::dynamic_pointer_cast<CBackLog>(node->BackObject()); back && back != front)
        back->SetTop(front->Top());
    return true;
}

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

bool CMessageModule::StepPage(bool older, bool newer) {
    return !m_state.Backlog() || m_state.Backlog()->StepPage(older, newer);
}

void CMessageModule::ClosePaged() {
    if (SMessageLayerState* current = m_state.Current()) {
        current->layer->EnableLinks();
        current->layer->FinishTweensAndRelayout();
        current->layer->StartReveal(current->show, false);
    }
    if (m_state.Backlog()) m_state.Backlog()->ClosePaged();
}

}  // namespace velmora
