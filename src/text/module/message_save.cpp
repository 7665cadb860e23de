// The message layers in a slot save: the current layer and the name stack,
// the default font, per layer its font stacks, character-tween lists and
// click-wait glyph, the layers inserted into the tree, the backlog with its
// lists and settings; and, in the scene record, each layer's page tags,
// which a load replays quietly from the page's starting font to bring the
// text back as it stood.
#include "core/serializer.h"
#include "display/stage.h"
#include "script/scene_record.h"
#include "script/slot_keys.h"
#include "script/velmora.h"
#include "text/module/message_module.h"

namespace velmora {

namespace {

// One character-tween entry, its values keyed 1 to 8.
struct CTweenInfo : ISyncable {
    CTextLayer::SCharTween tween;
    bool Sync(CSerializer& s) override {
        s.SyncBool(1, tween.entire);
        s.SyncInt(2, tween.property);
        s.SyncInt(3, tween.ease);
        s.SyncFloat(4, tween.diff);
        s.SyncFloat(5, tween.delay);
        s.SyncInt(6, tween.duration);
        s.SyncBool(7, tween.randomDelay);
        s.SyncBool(8, tween.appear);
        return s.Failed();
    }
};

// A keyed object holding a counted list of objects. A reader replaces the
// list only when the object was read whole and keeps it when it is missing.
template <class TList, class TSyncEntry>
void SyncObjectList(CSerializer& s, uint32_t key, TList& list, TSyncEntry syncEntry) {
    if (!s.BeginObject(key)) return;
    TList read;
    s.SyncList(s.IsReading() ? read : list, 4, syncEntry);
    s.EndObject();
    if (s.IsReading() && !s.Failed()) list = std::move(read);
}

void SyncTweenList(CSerializer& s, uint32_t key, CTextLayer::TCharTweenList& list) {
    SyncObjectList(s, key, list, [&s](CTextLayer::SCharTween& tween) {
        CTweenInfo info;
        info.tween = tween;
        const bool failed = s.SyncObject(0, info);
        tween = info.tween;
        return failed;
    });
}

void SyncFontList(CSerializer& s, uint32_t key, std::vector<CFontProperty>& fonts) {
    SyncObjectList(s, key, fonts, [&s](CFontProperty& font) { return s.SyncObject(0, font); });
}

// A message layer's own fields.
enum : uint32_t {
    LAYER_FONTS = 1,
    LAYER_PAGE_FONTS = 2,
    LAYER_IN = 3,
    LAYER_OUT = 4,
    LAYER_SHOW = 5,
    LAYER_HIDE = 6,
    LAYER_GLYPH = 7,
};

// The glyph description, keyed 1 to 9.
struct CGlyphRecord : ISyncable {
    CMessageState::SGlyphInfo info;
    bool Sync(CSerializer& s) override {
        s.SyncBool(1, info.homing);
        s.SyncBool(2, info.hasLayer);
        s.SyncBool(3, info.hasPageEndLayer);
        s.SyncString(4, info.layer);
        s.SyncString(5, info.pageEndLayer);
        s.SyncInt(6, info.left);
        s.SyncInt(7, info.top);
        s.SyncInt(8, info.pageEndLeft);
        s.SyncInt(9, info.pageEndTop);
        return s.Failed();
    }
};

}  // namespace

bool CMessageModule::SyncSlot(CSerializer& s) {
    CMessageState& m = m_state;
    const bool reading = s.IsReading();
    // A loaded current layer is selected once the pages are back.
    m_loadedCurrent = m.m_current;
    s.SyncString(KeyOf(ESlotKey::MESSAGE_CURRENT), m_loadedCurrent);
    s.SyncStringList(KeyOf(ESlotKey::MESSAGE_NAME_STACK), m.m_nameStack);
    s.SyncObject(KeyOf(ESlotKey::DEFAULT_FONT), m.m_default);
    // Each layer: its name, then its fields as an object. A reader makes the
    // layers it does not have.
    if (s.BeginObject(KeyOf(ESlotKey::MESSAGE_LAYERS))) {
        uint32_t count = static_cast<uint32_t>(m.m_layers.size());
        if (!s.SyncCount(count, 8)) {
            auto it = m.m_layers.begin();
            for (uint32_t i = 0; i < count; ++i) {
                std::string name = reading ? std::string() : it->first;
                if (s.SyncString(0, name) || !s.BeginObject(0)) break;
                SMessageLayerState* state = reading ? m.Select(name) : &(it++)->second;
                if (state) {
                    SyncFontList(s, LAYER_FONTS, state->fontStack);
                    SyncFontList(s, LAYER_PAGE_FONTS, state->pageFontStack);
                    SyncTweenList(s, LAYER_IN, state->in);
                    SyncTweenList(s, LAYER_OUT, state->out);
                    SyncTweenList(s, LAYER_SHOW, state->show);
                    SyncTweenList(s, LAYER_HIDE, state->hide);
                    auto glyph = m.m_glyphInfo.find(name);
                    if (reading ? s.HasField(LAYER_GLYPH) : glyph != m.m_glyphInfo.end()) {
                        CGlyphRecord record;
                        if (!reading) record.info = glyph->second;
                        if (!s.SyncObject(LAYER_GLYPH, record) && reading) m.m_glyphInfo[name] = record.info;
                    }
                    if (reading && state->fontStack.empty()) state->fontStack.push_back(m.m_default);
                    if (reading && state->pageFontStack.empty()) state->pageFontStack = state->fontStack;
                }
                s.EndObject();
            }
        }
        s.EndObject();
    }
    if (s.BeginObject(KeyOf(ESlotKey::BACKLOG_TWEENS))) {
        // down-in, down-out, up-in, up-out, as the backlog's own form numbers them.
        uint32_t key = 3;
        for (const char* type : {"backlog_down_in", "backlog_down_out", "backlog_up_in", "backlog_up_out"})
            SyncTweenList(s, key++, m.m_backlogLists[type]);
        s.EndObject();
    }
    std::vector<std::string> inserted;
    if (!reading)
        if (CStage* stage = m_state.m_engine.Stage())
            for (const auto& [name, entry] : stage->MessageLayers())
                if (entry.inserted) inserted.push_back(name);
    s.SyncStringList(KeyOf(ESlotKey::MESSAGE_INSERTED), inserted);
    if (reading)
        for (const std::string& name : inserted)
            if (m.Find(name)) m.SetLayered(name, true);
    s.SyncBool(KeyOf(ESlotKey::BACKLOG_WRITE), m.backlogWrite);
    s.SyncBool(KeyOf(ESlotKey::BACKLOG_INCLUDE_FONT), m.backlogIncludeFont);
    if (m.m_backlog) s.SyncObject(KeyOf(ESlotKey::BACKLOG), *m.m_backlog);
    return s.Failed();
}

bool CMessageModule::SyncScene(CSerializer& s) {
    TTagLists pages;
    if (!s.IsReading())
        for (const auto& [name, state] : m_state.m_layers)
            if (!state.pageTags.empty()) pages[name] = state.pageTags;
    const bool failed = SyncTagLists(s, KeyOf(ESlotKey::MESSAGE_PAGES), pages);
    if (s.IsReading()) m_loadedPages = failed ? TTagLists() : std::move(pages);
    return failed;
}

void CMessageModule::ReplayScene() {
    CMessageState& m = m_state;
    CVelmora& engine = m.m_engine;
    const TTagLists loaded = std::move(m_loadedPages);
    m_loadedPages.clear();
    for (const auto& [name, tags] : loaded) {
        SMessageLayerState* state = m.Select(name);
        if (!state) break;
        m.m_current = name;
        // The page starts over from the font it started with.
        state->fontStack = state->pageFontStack;
        if (state->fontStack.empty()) state->fontStack.push_back(m.m_default);
        state->layer->SetProperty(state->fontStack.back());
        state->pageTags.clear();
        for (const CScriptBlock& tag : tags) {
            const std::string& n = tag.GetName();
            ReplayRecordedTag(engine, tag, m_ownTags.count(n) != 0 || n == "voice" || n == "/voice");
        }
        // As recorded, with the voices that replay silently.
        state->pageTags = tags;
        state->layer->StartReveal(CTextLayer::TCharTweenList(), true);
        state->layer->FinishTweens();
    }
    m.rubyMode = false;
    m.Select(m_loadedCurrent);
    m.SetCurrentName(m_loadedCurrent);
}

}  // namespace velmora
