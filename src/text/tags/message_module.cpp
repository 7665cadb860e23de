/*
 * Adapts CMessageState to the engine's module and message-text interfaces. The constructor resets
 * the state. RegisterTags binds the kTags table to that state and installs the module as the
 * engine's message text. The appear, disappear and reveal answers then all act on the current
 * layer.
 */
#include "text/tags/message_module.h"

#include "script/velmora.h"
#include "text/tags/message_handlers.h"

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
};
// clang-format on

}  // namespace

CMessageModule::CMessageModule(CVelmora& engine) : m_state(engine) {
    m_state.Reset();
}

void CMessageModule::RegisterTags(CVelmora& engine) {
    // linkreset and linkenable share one handler.
    engine.RegisterTags(m_state, TTagTable<CMessageState>(kTags));
    engine.SetMessageText(this);
}

void CMessageModule::Reset(bool) {
    m_state.Reset();
}

bool CMessageModule::AppearDone() {
    SMessageLayerState* state = m_state.Current();
    // With no current layer, the appearing text counts as done, so nothing waits on it.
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
    if (SMessageLayerState* state = m_state.Current())
        state->layer->StartReveal(immediate ? CTextLayer::TCharTweenList() : state->in, true);
}

}  // namespace velmora
