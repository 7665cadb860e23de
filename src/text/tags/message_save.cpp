// The message layers in a slot save: the current layer and the name stack,
// the default font, per layer its font stacks, character-tween lists and
// click-wait glyph, the layers inserted into the tree, the backlog with its
// lists and settings; and, in the scene record, each layer's page tags,
// which a load replays quietly from the page's starting font to bring the
// text back as it stood.
#include "core/serializer.h"
#include "display/stage.h"
#include "script/scene_record.h"
#include "script/velmora.h"
#include "text/tags/message_module.h"

namespace velmora {

namespace {

// These keys identify the fields in the save stream and must stay fixed for existing saves to
// load.
enum : uint32_t {
    KEY_CURRENT = 11,
    KEY_NAME_STACK = 12,
    KEY_LAYERS = 13,
    KEY_BACKLOG_LISTS = 14,
    KEY_BACKLOG = 31,
    KEY_BACKLOG_WRITE = 52,
    KEY_BACKLOG_INCLUDE_FONT = 61,
    KEY_DEFAULT_FONT = 63,
    KEY_INSERTED = 64,
};

// One character-tween entry, its values keyed 1 to 8.
struct CTweenInfo : ISerializable {
    CTextLayer::SCharTween tween;
    void Serialize(CSerializer& s) const override {
        s.WriteBoolField(1, tween.entire);
        s.WriteIntField(2, tween.property);
        s.WriteIntField(3, tween.ease);
        s.WriteFloatField(4, tween.diff);
        s.WriteFloatField(5, tween.delay);
        s.WriteIntField(6, tween.duration);
        s.WriteBoolField(7, tween.randomDelay);
        s.WriteBoolField(8, tween.appear);
    }
    bool Deserialize(CSerializer& s) override {
        s.ReadBoolField(1, tween.entire);
        s.ReadIntField(2, tween.property);
        s.ReadIntField(3, tween.ease);
        s.ReadFloatField(4, tween.diff);
        s.ReadFloatField(5, tween.delay);
        s.ReadIntField(6, tween.duration);
        s.ReadBoolField(7, tween.randomDelay);
        s.ReadBoolField(8, tween.appear);
        // A failure is reported through the serializer's state once all eight fields have been
        // tried.
        return s.Failed();
    }
};

void WriteTweenList(CSerializer& s, uint32_t key, const CTextLayer::TCharTweenList& list) {
    // The list is a nested object holding its count and then one entry per tween, each under key
    // 0.
    s.BeginField(key, true);
    s.WriteU32(static_cast<uint32_t>(list.size()));
    for (const CTextLayer::SCharTween& tween : list) {
        CTweenInfo info;
        info.tween = tween;
        s.WriteObject(0, info);
    }
    s.EndObject();
}

void ReadTweenList(CSerializer& s, uint32_t key, CTextLayer::TCharTweenList& list) {
    // A missing field leaves the list as it was.
    if (s.SeekField(key, true)) return;
    uint32_t count = 0;
    CTextLayer::TCharTweenList read;
    // When the count cannot be read, no entries are read.
    if (!s.ReadCount(count, 4)) {
        for (uint32_t i = 0; i < count; ++i) {
            CTweenInfo info;
            // A failed entry stops the loop; the list is replaced only when the serializer reports
            // no failure after the object is closed, and otherwise keeps its previous contents.
            if (s.ReadObject(0, info)) break;
            read.push_back(info.tween);
        }
    }
    s.EndObject();
    if (!s.Failed()) list = std::move(read);
}

void WriteFontList(CSerializer& s, uint32_t key, const std::vector<CFontProperty>& fonts) {
    s.BeginField(key, true);
    s.WriteU32(static_cast<uint32_t>(fonts.size()));
    // Same layout as a tween list: a count, then each font under key 0.
    for (const CFontProperty& font : fonts) s.WriteObject(0, font);
    s.EndObject();
}

void ReadFontList(CSerializer& s, uint32_t key, std::vector<CFontProperty>& fonts) {
    if (s.SeekField(key, true)) return;
    uint32_t count = 0;
    std::vector<CFontProperty> read;
    if (!s.ReadCount(count, 4)) {
        for (uint32_t i = 0; i < count; ++i) {
            CFontProperty font;
            if (s.ReadObject(0, font)) break;
            read.push_back(font);
        }
    }
    s.EndObject();
    // As with tween lists, a failed read keeps the previous font stack.
    if (!s.Failed()) fonts = std::move(read);
}

// A message layer's own fields.
enum : uint32_t {
    // Keys inside each layer's own nested object.
    LAYER_FONTS = 1,
    LAYER_PAGE_FONTS = 2,
    LAYER_IN = 3,
    LAYER_OUT = 4,
    LAYER_SHOW = 5,
    LAYER_HIDE = 6,
    LAYER_GLYPH = 7,
};

// The glyph description, keyed 1 to 9.
struct CGlyphRecord : ISerializable {
    CMessageState::SGlyphInfo info;
    void Serialize(CSerializer& s) const override {
        s.WriteBoolField(1, info.homing);
        s.WriteBoolField(2, info.hasLayer);
        s.WriteBoolField(3, info.hasPageEndLayer);
        s.WriteStringField(4, info.layer);
        s.WriteStringField(5, info.pageEndLayer);
        s.WriteIntField(6, info.left);
        s.WriteIntField(7, info.top);
        s.WriteIntField(8, info.pageEndLeft);
        s.WriteIntField(9, info.pageEndTop);
    }
    bool Deserialize(CSerializer& s) override {
        s.ReadBoolField(1, info.homing);
        s.ReadBoolField(2, info.hasLayer);
        s.ReadBoolField(3, info.hasPageEndLayer);
        s.ReadStringField(4, info.layer);
        s.ReadStringField(5, info.pageEndLayer);
        s.ReadIntField(6, info.left);
        s.ReadIntField(7, info.top);
        s.ReadIntField(8, info.pageEndLeft);
        s.ReadIntField(9, info.pageEndTop);
        return s.Failed();
    }
};

}  // namespace

void CMessageModule::Save(CSerializer& s) const {
    const CMessageState& m = m_state;
    s.WriteStringField(KEY_CURRENT, m.m_current);
    s.WriteStringList(KEY_NAME_STACK, m.m_nameStack);
    s.WriteObject(KEY_DEFAULT_FONT, m.m_default);
    s.BeginField(KEY_LAYERS, true);
    s.WriteU32(static_cast<uint32_t>(m.m_layers.size()));
    // Each layer is written as its name followed by a nested object; the glyph field appears only
    // for layers that have a glyph entry.
    for (const auto& [name, state] : m.m_layers) {
        s.WriteString(name);
        s.BeginField(0, true);
        WriteFontList(s, LAYER_FONTS, state.fontStack);
        WriteFontList(s, LAYER_PAGE_FONTS, state.pageFontStack);
        WriteTweenList(s, LAYER_IN, state.in);
        WriteTweenList(s, LAYER_OUT, state.out);
        WriteTweenList(s, LAYER_SHOW, state.show);
        WriteTweenList(s, LAYER_HIDE, state.hide);
        if (auto glyph = m.m_glyphInfo.find(name); glyph != m.m_glyphInfo.end()) {
            CGlyphRecord record;
            record.info = glyph->second;
            s.WriteObject(LAYER_GLYPH, record);
        }
        s.EndObject();
    }
    s.EndObject();
    s.BeginField(KEY_BACKLOG_LISTS, true);
    // down-in, down-out, up-in, up-out, as the backlog's own form numbers them.
    uint32_t key = 3;
    for (const char* type : {"backlog_down_in", "backlog_down_out", "backlog_up_in", "backlog_up_out"})
        WriteTweenList(s, key++, m.m_backlogLists.at(type));
    s.EndObject();
    std::vector<std::string> inserted;
    // Which layers are inserted is taken from the stage; with no stage the list is written empty.
    if (CStage* stage = m_state.m_engine.Stage())
        for (const auto& [name, entry] : stage->MessageLayers())
            if (entry.inserted) inserted.push_back(name);
    s.WriteStringList(KEY_INSERTED, inserted);
    s.WriteBoolField(KEY_BACKLOG_WRITE, m.backlogWrite);
    s.WriteBoolField(KEY_BACKLOG_INCLUDE_FONT, m.backlogIncludeFont);
    // The backlog is written only when one exists.
    if (m.m_backlog) s.WriteObject(KEY_BACKLOG, *m.m_backlog);
}

bool CMessageModule::Load(CSerializer& s) {
    CMessageState& m = m_state;
    s.ReadStringList(KEY_NAME_STACK, m.m_nameStack);
    s.ReadObject(KEY_DEFAULT_FONT, m.m_default);
    // m_loadedCurrent defaults to the current name so a save without the field keeps the current
    // layer; the layer itself is selected only at the end of ReplayScene.
    m_loadedCurrent = m.m_current;
    s.ReadStringField(KEY_CURRENT, m_loadedCurrent);
    if (!s.SeekField(KEY_LAYERS, true)) {
        uint32_t count = 0;
        if (!s.ReadCount(count, 8)) {
            for (uint32_t i = 0; i < count; ++i) {
                std::string name;
                // A name that cannot be read, or a missing layer object, ends the loop.
                if (s.ReadString(name) || s.SeekField(0, true)) break;
                SMessageLayerState* state = m.Select(name);
                // When Select gives no state, the layer's fields are skipped but its object is
                // still closed.
                if (state) {
                    ReadFontList(s, LAYER_FONTS, state->fontStack);
                    ReadFontList(s, LAYER_PAGE_FONTS, state->pageFontStack);
                    ReadTweenList(s, LAYER_IN, state->in);
                    ReadTweenList(s, LAYER_OUT, state->out);
                    ReadTweenList(s, LAYER_SHOW, state->show);
                    ReadTweenList(s, LAYER_HIDE, state->hide);
                    CGlyphRecord glyph;
                    // The glyph entry changes only when one was read; a layer saved without a
                    // glyph keeps any entry it already has.
                    if (!s.ReadObject(LAYER_GLYPH, glyph)) m.m_glyphInfo[name] = glyph.info;
                    // An empty font stack gets the default font, and an empty page stack copies
                    // the font stack, so each layer has a font to start a page from.
                    if (state->fontStack.empty()) state->fontStack.push_back(m.m_default);
                    if (state->pageFontStack.empty()) state->pageFontStack = state->fontStack;
                }
                s.EndObject();
            }
        }
        s.EndObject();
    }
    if (!s.SeekField(KEY_BACKLOG_LISTS, true)) {
        uint32_t key = 3;
        for (const char* type : {"backlog_down_in", "backlog_down_out", "backlog_up_in", "backlog_up_out"})
            ReadTweenList(s, key++, m.m_backlogLists[type]);
        s.EndObject();
    }
    std::vector<std::string> inserted;
    if (!s.ReadStringList(KEY_INSERTED, inserted))
        for (const std::string& name : inserted)
            if (m.Find(name)) m.SetLayered(name, true);
    s.ReadBoolField(KEY_BACKLOG_WRITE, m.backlogWrite);
    s.ReadBoolField(KEY_BACKLOG_INCLUDE_FONT, m.backlogIncludeFont);
    // The backlog is read only when one exists to receive it.
    if (m.m_backlog) s.ReadObject(KEY_BACKLOG, *m.m_backlog);
    return s.Failed();
}

void CMessageModule::RecordScene(CSceneRecord& record) const {
    // Only layers with page tags go into the record.
    for (const auto& [name, state] : m_state.m_layers)
        if (!state.pageTags.empty()) record.messageLists[name] = state.pageTags;
}

void CMessageModule::ReplayScene(const CSceneRecord& record, EReplayStep step) {
    // Does nothing at any replay step other than MESSAGES.
    if (step != EReplayStep::MESSAGES) return;
    CMessageState& m = m_state;
    CVelmora& engine = m.m_engine;
    for (const auto& [name, tags] : record.messageLists) {
        SMessageLayerState* state = m.Select(name);
        // The first layer that cannot be selected stops the replay of the remaining layers.
        if (!state) break;
        // The current name is switched so that the replayed tags act on this layer.
        m.m_current = name;
        // The page starts over from the font it started with.
        state->fontStack = state->pageFontStack;
        if (state->fontStack.empty()) state->fontStack.push_back(m.m_default);
        state->layer->SetProperty(state->fontStack.back());
        // The tags record themselves again as they replay, so the page list starts empty and is
        // then overwritten with the recorded list.
        state->pageTags.clear();
        for (const CScriptBlock& tag : tags) {
            const std::string& n = tag.GetName();
            // The flag is true for this module's own tags and for voice and /voice, and false for
            // every other tag.
            ReplayRecordedTag(engine, tag, m_ownTags.count(n) != 0 || n == "voice" || n == "/voice");
        }
        // As recorded, with the voices that replay silently.
        state->pageTags = tags;
        // An empty tween list followed by FinishTweens leaves the replayed page fully shown at
        // once.
        state->layer->StartReveal(CTextLayer::TCharTweenList(), true);
        state->layer->FinishTweens();
    }
    // A recorded page that ended inside ruby would otherwise leave ruby mode on.
    m.rubyMode = false;
    // Restores the layer that was current in the save, after the replay has switched layers.
    m.Select(m_loadedCurrent);
    m.SetCurrentName(m_loadedCurrent);
}

}  // namespace velmora
