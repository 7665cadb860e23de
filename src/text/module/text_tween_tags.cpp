// scetween edits the character-tween lists; scein and sceout run the show
// and hide lists on the current message layer.
#include <string>

#include "core/clamp.h"
#include "display/layer_properties.h"
#include "motion/easing.h"
#include "script/velmora.h"
#include "text/module/message_handlers.h"
#include "text/module/message_state.h"

namespace velmora {
namespace {

// Property names and their indices; the entire forms animate whole blocks.
bool ParseParam(const std::string& param, CTextLayer::SCharTween& spec) {
    static const char* const kNames[] = {"left", "top", "alpha", "xscale", "yscale", "rotate"};
    std::string name = param;
    spec.entire = name.rfind("entire", 0) == 0;
    if (spec.entire) name = name.substr(6);
    for (int i = 0; i < 6; ++i)
        if (name == kNames[i]) {
            spec.property = i;
            return false;
        }
    return true;
}

// "none" is linear; names of no curve take an index past the thirty curves,
// which the easing treats as linear too.
int EaseIndex(const std::string& name) {
    if (name == "none") return EASE_LINEAR;
    const int ease = EaseByName(name);
    return ease == EASE_LINEAR ? EASE_COUNT : ease;
}

bool IsAppearType(const std::string& type) {
    return type == "in" || type == "show" || type == "backlog_down_in" || type == "backlog_up_in";
}

// scein and sceout: the show or hide list on the current layer.
void Reveal(CMessageState* s, const CScriptBlock& tag, bool show) {
    SMessageLayerState* state = s->Current();
    if (!state) return;
    state->layer->FinishTweens();
    state->layer->StartReveal(show ? state->show : state->hide, false);
    s->Record(tag);
}

}  // namespace

namespace message_tags {

void Scetween(const TMessageCall& c) {
    CMessageState* s = &c.state;
    const CScriptBlock& tag = c.tag;
    const std::string& mode = tag.Get("mode");
    if (mode != "init" && mode != "add") return;
    CTextLayer::TCharTweenList* list = s->TweenList(tag.Get("type"));
    if (!list) return;
    if (mode == "init") {
        list->clear();
        return;
    }
    CTextLayer::SCharTween spec;
    if (ParseParam(tag.Get("param"), spec)) return;
    spec.ease = EaseIndex(tag.Get("ease"));
    spec.diff = float(c.Float("diff"));
    if (spec.property == CTextLayer::SCharTween::PROP_ALPHA) spec.diff /= 255.0f;
    if (spec.property == CTextLayer::SCharTween::PROP_XSCALE ||
        spec.property == CTextLayer::SCharTween::PROP_YSCALE)
        spec.diff /= 100.0f;
    spec.delay = float(c.Float("delay"));
    spec.duration = ClampToInt(c.Has("time") ? c.Float("time") : c.Float("msec"));
    spec.randomDelay = c.Flag("randomdelay", true);
    spec.appear = IsAppearType(tag.Get("type"));
    list->push_back(spec);
}

void Scein(const TMessageCall& c) {
    CMessageState* s = &c.state;
    const CScriptBlock& tag = c.tag;
    Reveal(s, tag, true);
}

void Sceout(const TMessageCall& c) {
    CMessageState* s = &c.state;
    const CScriptBlock& tag = c.tag;
    Reveal(s, tag, false);
}

}  // namespace message_tags
}  // namespace velmora
