/*
 * Registers the layer tags and handles the layer module's part in saving, loading and screen
 * transitions. Describe gives the engine this file's tag table together with the pointer-event
 * table. When a save is read, SyncSlot clears the current scene and its tag log, SyncScene keeps
 * the read tag lists in m_loadedTags, and ReplayScene runs them again, so ReplayScene depends on
 * SyncScene having filled that member. For transitions, NewTransition hands out a serial and
 * aborts any earlier tween, RunTransition records the tween and makes the executor wait, and
 * EndTransition acts only for the latest serial and clears only the wait it set itself.
 */
#include "display/module/layer_module.h"

#include "script/slot_keys.h"

#include "display/module/layer_handlers.h"
#include "display/module/layer_property_attributes.h"
#include "display/stage.h"
#include "motion/tween.h"
#include "script/handler_attributes.h"
#include "script/velmora.h"

namespace velmora {

namespace {

using T = EAttributeType;

// These attribute rows are shared by many entries of the table; both macros are undefined after
// it, so they stay local to the table.
#define LAYER_ID \
    { "id", T::LAYER, "", "the layer's path" }
// lyprop, lytween and lytweendel also reach the root and message layers.
#define TARGET_ID \
    { "id", T::LAYER, "", "the layer's path; ! is the root, ~NAME the message layer NAME" }

// clang-format off
const TTagRow<CLayerModule> kTags[] = {
    {"lyc", Lyc, "makes an image layer from a file, or a blank one of a size and colour",
     {LAYER_ID,
      {"file", T::FILE, "", "the image"},
      {"width", T::INT, "", "the blank image's width, when file gives none"},
      {"height", T::INT, "", "the blank image's height, when file gives none"},
      {"color", T::COLOR, "", "the blank image's colour, when file gives none"},
      {"mask", T::FILE, "", "an 8-bit image used as the alpha mask"},
      {"economize", T::FLAG, "0", "accepted; the images stay shared in the image cache either way"}}},
    {"lydel", Lydel, "deletes a layer and every layer below it", {LAYER_ID}},
    {"animedel", Lydel, "deletes an animation (the same as lydel)", {LAYER_ID}},
    {"lyrename", Lyrename, "moves a layer, with what is below it, to another path",
     {LAYER_ID,
      {"to", T::LAYER, "", "the new path"}}},
    {"lyprop", Lyprop, "sets a layer's properties",
     {TARGET_ID,
      VELMORA_LAYER_PROPERTY_ATTRIBUTES,
      {"clickablethreshold", T::INT, "", "the least alpha (0 to 255) of a pixel that takes the pointer"},
      {"draggable", T::FLAG, "", "the player can drag the layer"},
      {"dragarea", T::LIST, "", "left,top,right,bottom the layer stays in while dragged"},
      {"intermediate_render", T::FLAG, "", "draws the layer's group into its own image first"},
      {"intermediate_render_mask", T::FILE, "", "an 8-bit image masking that image"}}},
    {"lyedit", Lyedit, "changes the pixels of a layer's image",
     {LAYER_ID,
      {"mode", T::TEXT, "", "negative, gray, sepia, add, multiply or blend"},
      {"color", T::COLOR, "0", "the colour of add and multiply"},
      {"file", T::FILE, "", "the image of blend"},
      {"left", T::INT, "0", "where blend puts the image's left edge"},
      {"top", T::INT, "0", "where blend puts the image's top edge"}}},
    {"lysave", Lysave, "writes a layer's image as a PNG file to the save folder",
     {LAYER_ID,
      {"file", T::TEXT, "", "the file below the save folder; .png is added without an extension"}}},
    {"lydrag", Lydrag, "starts dragging a layer as if the pointer had pressed on it", {LAYER_ID}},
    {"slider", Slider, "makes a slider that shows and sets an integer variable",
     {{"id", T::INT, "", "the widget's number"},
      {"x", T::FLOAT, "0", "the track's left edge"},
      {"y", T::FLOAT, "0", "the track's top edge"},
      {"width", T::INT, "", "given: the slider is horizontal"},
      {"height", T::INT, "", "given without width: the slider is vertical"},
      {"background_path", T::FILE, "", "the track's image"},
      {"controller_path", T::FILE, "", "the knob's image"},
      {"var_min", T::INT, "", "the value at the track's start"},
      {"var_max", T::INT, "", "the value at the track's end"},
      {"var_name", T::VARIABLE, "", "the integer variable shown and set"}}},
    {"uidel", Uidel, "deletes a widget", {{"id", T::INT, "", "the widget's number"}}},
    {"flip", Flip, "shows the scene built so far at once"},
    {"trans", Trans, "shows the scene built so far through a transition",
     {{"type", T::TEXT, "", "0 at once, 1 cross-fade, 2 through a rule image"},
      {"time", T::INT, "0", "the transition's length in milliseconds"},
      {"rule", T::FILE, "", "the grey rule image of type 2: dark pixels change first"},
      {"vague", T::INT, "0", "the softness of type 2's edge, 0 to 255"},
      {"input", T::TEXT, "", "0: the player cannot cut it short; 2: only while skipping; else always"}}},
    {"takess", Takess, "captures the screen for savess"},
    {"savess", Savess, "writes the screen takess captured as a PNG file to the save folder",
     {{"file", T::TEXT, "", "the file below the save folder; .png is added without an extension"},
      {"width", T::INT, "", "the image's width; the game screen's when missing"},
      {"height", T::INT, "", "the image's height; the game screen's when missing"}}},
    {"anime", Anime, "builds a frame animation: init makes it, add adds a frame, end ends or loops it",
     {LAYER_ID,
      {"mode", T::TEXT, "", "init, add or end"},
      {"file", T::FILE, "", "the frame's image (init, add)"},
      {"mask", T::FILE, "", "an 8-bit image used as the frame's alpha mask (init, add)"},
      {"economize", T::FLAG, "0", "accepted; the images stay shared in the image cache either way"},
      {"loop", T::INT, "-1", "how many more times it runs (init); -1 without end"},
      {"time", T::INT, "0", "when the frame starts, or the animation ends, in milliseconds (add, end)"},
      VELMORA_LAYER_PROPERTY_ATTRIBUTES}},
    // Open: with a handler, the tween runs a copy of this tag when it ends.
    {"lytween", Lytween, "animates a layer property from one value to another",
     {TARGET_ID,
      {"param", T::TEXT, "", "left, top, alpha, xscale, yscale or rotate"},
      {"from", T::FLOAT, "0", "the first value"},
      {"to", T::FLOAT, "0", "the last value"},
      {"time", T::INT, "0", "the length in milliseconds"},
      {"msec", T::INT, "0", "the length in milliseconds, when time is missing"},
      {"delay", T::INT, "0", "milliseconds before it starts"},
      {"ease", T::TEXT, "", "the easing, as easein_quad; linear when missing"},
      {"loop", T::INT, "0", "how many more runs; -1 without end"},
      {"repeat", T::INT, "0", "the same as loop, when loop is missing"},
      {"yoyo", T::INT, "0", "how many more runs back and forth, without loop and repeat; -1 without end"},
      {"loopdelay", T::INT, "0", "milliseconds between runs"},
      {"sync", T::FLAG, "0", "the script waits for the end"},
      {"delete", T::FLAG, "0", "deletes the layer at the end"},
      VELMORA_HANDLER_ATTRIBUTES},
     true},
    {"tweenset", TweenSet, "starts a group of lytween tags that run one after another"},
    {"/tweenset", EndTweenSet, "ends the group and starts it"},
    {"lytweendel", Lytweendel, "ends a layer's tweens at their last values", {TARGET_ID}},
};
// clang-format on

#undef LAYER_ID
#undef TARGET_ID

}  // namespace

// The engine is held by a raw pointer, so it must outlive the module; the stage is held shared.
CLayerModule::CLayerModule(CVelmora& engine, std::shared_ptr<CStage> stage)
    : m_engine(&engine), m_stage(std::move(stage)) {}

CLayerModule::~CLayerModule() = default;

CModuleDescriptor CLayerModule::Describe() {
    CModuleDescriptor descriptor("layers");
    // Both tables go into one descriptor named layers through chained calls: the rows above and
    // the event rows from LayerEventTags.
    descriptor.Tags(*this, TTagTable<CLayerModule>(kTags)).Tags(*this, LayerEventTags());
    return descriptor;
}

// The reload flag is ignored. Only the wait flag is dropped, so a later EndTransition cannot clear
// a wait that the restarted executor set for something else.
void CLayerModule::Reset(bool /*reload*/) {
    // The executor starts over: nothing waits for a transition any more.
    m_transitionWait = false;
}

bool CLayerModule::SyncSlot(CSerializer& serializer) {
    // No fields of its own: the layers come back with the scene.
    if (!serializer.IsReading()) return false;
    // The names are copied first because DeleteLayer removes entries from the very map being
    // walked, which would invalidate the loop's iterator.
    std::vector<std::string> names;
    for (const auto& [name, child] : m_stage->Root()->BackChildren()) names.push_back(name);
    for (const std::string& name : names) {
        // The deleted paths are not passed to the tag log, because the whole log is cleared just
        // below.
        std::vector<std::string> deleted;
        m_stage->DeleteLayer(name, deleted);
    }
    m_stage->TagLog().Clear();
    return false;
}

bool CLayerModule::SyncScene(CSerializer& serializer) {
    if (!serializer.IsReading()) {
        // Writing saves a copy of the log's lists under the layer-tags key; the return value is
        // the failure flag from SyncTagLists.
        TTagLists entries = m_stage->TagLog().Entries();
        return SyncTagLists(serializer, KeyOf(ESlotKey::LAYER_TAGS), entries);
    }
    TTagLists read;
    const bool failed = SyncTagLists(serializer, KeyOf(ESlotKey::LAYER_TAGS), read);
    // A failed read leaves nothing to replay, so a partly read list never rebuilds part of a
    // scene.
    m_loadedTags = failed ? TTagLists() : std::move(read);
    return failed;
}

void CLayerModule::ReplayScene() {
    // The lists are moved out and the member is then cleared, because a moved-from map has
    // unspecified contents; a second call therefore replays nothing.
    const TTagLists loaded = std::move(m_loadedTags);
    m_loadedTags.clear();
    // These are the tags that create a layer at their path.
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
    // Pass 0 runs only the creating tags and pass 1 runs all the others, so property edits, tweens
    // and handlers find their layers already made. Within each pass, paths go in map order. For
    // example, "a" holding [lyc, lyprop] and "a/b" holding [lyc] run as lyc of a, lyc of a/b, then
    // lyprop of a.
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& [path, tags] : loaded)
            for (const CScriptBlock& tag : tags)
                if (makes(tag) == (pass == 0)) ReplayRecordedTag(*m_engine, tag, logged(tag));
    // Afterwards the log equals the loaded lists exactly, whatever the replayed tags wrote to it.
    m_stage->TagLog().SetEntries(loaded);
}

int CLayerModule::NewTransition() {
    // Each transition gets a new serial, and EndTransition ignores any call that carries an older
    // one.
    ++m_transitionSerial;
    // The new transition does not own an executor wait until RunTransition sets one.
    m_transitionWait = false;
    if (m_transitionTween != 0) {
        // The old tween would go on setting the transition layer and end the
        // new transition early.
        m_engine->Context().Tweens()->Abort(m_transitionTween);
        // The executor's tween is cleared only while it is still this module's old tween.
        if (m_engine->Executor().TransitionTween() == m_transitionTween)
            m_engine->Executor().SetTransitionTween(0);
        m_transitionTween = 0;
    }
    return m_transitionSerial;
}

void CLayerModule::RunTransition(int tweenId, int waitReason) {
    m_transitionTween = tweenId;
    m_engine->Executor().SetTransitionTween(tweenId);
    // Under WAIT_LOCK the tween is recorded, but the wait reason is left alone and
    // m_transitionWait stays false, so EndTransition will not clear the lock.
    if (m_engine->Executor().WaitReason() == CVelmora::WAIT_LOCK) return;
    m_engine->Executor().SetWaitReason(waitReason);
    m_transitionWait = true;
}

void CLayerModule::EndTransition(int serial) {
    // An end that arrives for an earlier, replaced transition does nothing.
    if (serial != m_transitionSerial) return;
    m_stage->EndTransition();
    // Only the executor's own wait for this transition ends here.
    const int reason = m_engine->Executor().WaitReason();
    // The wait is cleared only when this module set it and the executor is still waiting for a
    // transition or an operation; any other wait is kept.
    if (m_transitionWait && (reason == CVelmora::WAIT_TRANSITION || reason == CVelmora::WAIT_OPERATION))
        m_engine->Executor().SetWaitReason(CVelmora::WAIT_NONE);
    m_transitionWait = false;
    // The executor's tween slot is cleared only if it still names this transition's tween.
    if (m_engine->Executor().TransitionTween() == m_transitionTween)
        m_engine->Executor().SetTransitionTween(0);
    m_transitionTween = 0;
}

}  // namespace velmora
