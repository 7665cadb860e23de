#include "display/module/layer_module.h"

#include "script/slot_keys.h"

#include "display/stage.h"
#include "display/module/layer_handlers.h"
#include "motion/tween.h"
#include "script/velmora.h"

namespace velmora {

namespace {

// clang-format off
const TTagRow<CLayerModule> kTags[] = {
    {"lyc", Lyc},
    {"lydel", Lydel},
    {"animedel", Lydel},
    {"lyrename", Lyrename},
    {"lyprop", Lyprop},
    {"lyedit", Lyedit},
    {"lysave", Lysave},
    {"lydrag", Lydrag},
    {"slider", Slider},
    {"uidel", Uidel},
    {"flip", Flip},
    {"trans", Trans},
    {"takess", Takess},
    {"savess", Savess},
    {"anime", Anime},
    {"lytween", Lytween},
    {"tweenset", TweenSet},
    {"/tweenset", EndTweenSet},
    {"lytweendel", Lytweendel},
};
// clang-format on

}  // namespace

CLayerModule::CLayerModule(CVelmora& engine, std::shared_ptr<CStage> stage)
    : m_engine(&engine), m_stage(std::move(stage)) {}

CLayerModule::~CLayerModule() = default;

CModuleDescriptor CLayerModule::Describe() {
    CModuleDescriptor descriptor("layers");
    descriptor.Tags(*this, TTagTable<CLayerModule>(kTags)).Tags(*this, LayerEventTags());
    return descriptor;
}

void CLayerModule::Reset(bool /*reload*/) {
    // The executor starts over: nothing waits for a transition any more.
    m_transitionWait = false;
}

bool CLayerModule::SyncSlot(CSerializer& serializer) {
    // No fields of its own: the layers come back with the scene.
    if (!serializer.IsReading()) return false;
    std::vector<std::string> names;
    for (const auto& [name, child] : m_stage->Root()->BackChildren()) names.push_back(name);
    for (const std::string& name : names) {
        std::vector<std::string> deleted;
        m_stage->DeleteLayer(name, deleted);
    }
    m_stage->TagLog().Clear();
    return false;
}

bool CLayerModule::SyncScene(CSerializer& serializer) {
    if (!serializer.IsReading()) {
        TTagLists entries = m_stage->TagLog().Entries();
        return SyncTagLists(serializer, KeyOf(ESlotKey::LAYER_TAGS), entries);
    }
    TTagLists read;
    const bool failed = SyncTagLists(serializer, KeyOf(ESlotKey::LAYER_TAGS), read);
    m_loadedTags = failed ? TTagLists() : std::move(read);
    return failed;
}

void CLayerModule::ReplayScene() {
    const TTagLists loaded = std::move(m_loadedTags);
    m_loadedTags.clear();
    auto makes = [](const CScriptBlock& tag) {
        const std::string& name = tag.GetName();
        return name == "lyc" || name == "anime" || name == "video";
    };
    // What the layer tag log ever holds.
    auto logged = [&makes](const CScriptBlock& tag) {
        const std::string& name = tag.GetName();
        return makes(tag) || name == "lyprop" || name == "lyedit" || name == "lytween" || name == "lyevent" ||
               name.starts_with("seton");
    };
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& [path, tags] : loaded)
            for (const CScriptBlock& tag : tags)
                if (makes(tag) == (pass == 0)) ReplayRecordedTag(*m_engine, tag, logged(tag));
    m_stage->TagLog().SetEntries(loaded);
}

int CLayerModule::NewTransition() {
    ++m_transitionSerial;
    m_transitionWait = false;
    if (m_transitionTween != 0) {
        // The old tween would go on setting the transition layer and end the
        // new transition early.
        m_engine->Context().Tweens()->Abort(m_transitionTween);
        if (m_engine->TransitionTween() == m_transitionTween) m_engine->SetTransitionTween(0);
        m_transitionTween = 0;
    }
    return m_transitionSerial;
}

void CLayerModule::RunTransition(int tweenId, int waitReason) {
    m_transitionTween = tweenId;
    m_engine->SetTransitionTween(tweenId);
    if (m_engine->WaitReason() == CVelmora::WAIT_LOCK) return;
    m_engine->SetWaitReason(waitReason);
    m_transitionWait = true;
}

void CLayerModule::EndTransition(int serial) {
    if (serial != m_transitionSerial) return;
    m_stage->EndTransition();
    // Only the executor's own wait for this transition ends here.
    const int reason = m_engine->WaitReason();
    if (m_transitionWait && (reason == CVelmora::WAIT_TRANSITION || reason == CVelmora::WAIT_OPERATION))
        m_engine->SetWaitReason(CVelmora::WAIT_NONE);
    m_transitionWait = false;
    if (m_engine->TransitionTween() == m_transitionTween) m_engine->SetTransitionTween(0);
    m_transitionTween = 0;
}

}  // namespace velmora
