// The saved form of everything a slot keeps: each written, read back and
// written again gives the same bytes, and an object saved without any of
// its fields reads as a fresh one.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "core/script_block.h"
#include "core/serializer.h"
#include "input/key_config.h"
#include "script/scene_record.h"
#include "script/velmora.h"
#include "script/velmora_variables.h"
#include "text/font_property.h"

namespace velmora {
namespace {

// Tag lists of a scene, as the message and layer modules keep them, in
// the object around them.
class CTagListsObject : public ISyncable {
public:
    // Wraps a tag-list map so it goes through the same ISyncable write and read path as the other
    // cases; Sync hands field id 66 to SyncTagLists.
    TTagLists lists;
    bool Sync(CSerializer& s) override { return SyncTagLists(s, 66, lists); }
};

// Writes the object as field 7 of a fresh writer and returns the finished bytes, so two objects
// compare by their saved form; 7 matches the field id the readers below ask for.
std::string Bytes(const ISyncable& object) {
    CSerializer writer;
    writer.WriteObject(7, object);
    return std::string(writer.Finish().View());
}

// fresh must build a default object on every call, since each comparison below needs its own
// untouched instance; fill casts the object back to the concrete type fresh made.
struct SCase {
    const char* name;
    std::function<std::unique_ptr<ISyncable>()> fresh;
    std::function<void(ISyncable&)> fill;
};

// Builds a tag with the given name and line; the attributes are set in the map's sorted key order.
CScriptBlock Tag(const char* name, int line, std::map<std::string, std::string> attributes) {
    CScriptBlock tag;
    tag.SetName(name);
    tag.SetLine(line);
    for (auto& [key, value] : attributes) tag.Set(key, value);
    return tag;
}

TEST(SavedForms, WriteReadWriteGivesTheSameBytesAndMissingFieldsKeepTheirDefaults) {
    const SCase cases[] = {
        {"font property", [] { return std::make_unique<CFontProperty>(); },
         [](ISyncable& o) {
             auto& font = static_cast<CFontProperty&>(o);
             font.SetAttributes({{"face", "IPAGothic"},
                                 {"size", "28"},
                                 {"left", "112"},
                                 {"color", "0xfff4dc"},
                                 {"style", "shadow"},
                                 {"rubysize", "13"},
                                 {"align", "center"}});
             // entireRotate is set apart from the attributes, so the saved form must carry it as
             // well.
             font.entireRotate = 12.5f;
         }},
        {"script block", [] { return std::make_unique<CScriptBlock>(); },
         [](ISyncable& o) {
             static_cast<CScriptBlock&>(o) =
                 Tag("splay", 41, {{"file", "night"}, {"loop", "1"}, {"gain", "800"}});
         }},
        {"position", [] { return std::make_unique<CCaret>(); },
         [](ISyncable& o) {
             auto& caret = static_cast<CCaret&>(o);
             caret.file = "scene2.iet";
             caret.index = 57;
             caret.reason = CVelmora::WAIT_CLICK;
             caret.previousReason = CVelmora::WAIT_NONE;
             caret.queue.push_back(Tag("rp", 0, {}));
             caret.pending = Tag("print", 12, {{"data", "「月が綺麗ですね」"}});
         }},
        {"variables", [] { return std::make_unique<CVelmoraVariables>(); },
         [](ISyncable& o) {
             auto& variables = static_cast<CVelmoraVariables&>(o);
             variables.SetString("f.name", "葵");
             variables.SetInt("f.count", -3);
             variables.SetInt("g.kept", 1);  // not a slot's
             // Pushing a scope puts l.local in a scope above the base one, so the saved form has
             // to hold the scope stack too.
             variables.PushScope();
             variables.GetTopScope()->SetString("l.local", "x");
         }},
        {"key configuration", [] { return std::make_unique<CVelmoraKeyConfig>(); },
         [](ISyncable& o) {
             auto& keys = static_cast<CVelmoraKeyConfig&>(o);
             // SetDefaults comes first and then one role is changed, so the filled config still
             // differs from a fresh one, as the guard in the loop needs.
             keys.SetDefaults();
             keys.SetRole(CVelmoraKeyConfig::Advance, {13, 32, 136});
         }},
        {"scene tag lists", [] { return std::make_unique<CTagListsObject>(); },
         [](ISyncable& o) {
             TTagLists& lists = static_cast<CTagListsObject&>(o).lists;
             lists["msg"] = {Tag("voice", 30, {{"file", "aoi_01"}}), Tag("print", 31, {{"data", "Hello"}}),
                             Tag("/voice", 31, {})};
             lists["bg"] = {Tag("lyc", 3, {{"id", "bg"}, {"file", "bg.png"}})};
             lists["bg/chara"] = {
                 Tag("lyc", 4, {{"id", "bg/chara"}, {"file", "chara.png"}}),
                 Tag("lytween", 5, {{"id", "bg/chara"}, {"param", "alpha"}, {"loop", "-1"}})};
         }},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto original = c.fresh();
        c.fill(*original);
        const std::string bytes = Bytes(*original);
        // If fill changed nothing that is saved, the round trip below would pass trivially, so
        // this guard comes first.
        ASSERT_NE(bytes, Bytes(*c.fresh())) << "the filled object saves like a fresh one";
        auto copy = c.fresh();
        {
            // The reader views the string's bytes; both sit in a block so they end before the
            // names data and reader are declared again for the empty object.
            const CMemory data(bytes.data(), bytes.size());
            CSerializer reader(data, CSerializer::LAYOUT_0);
            // ReadObject returns false on success, as this ASSERT_FALSE and the EXPECT_FALSE below
            // rely on.
            ASSERT_FALSE(reader.ReadObject(7, *copy));
        }
        EXPECT_EQ(Bytes(*copy), bytes);

        // An empty object where the fields were: each keeps its default.
        CSerializer writer;
        // Field 7 is opened as an object and closed at once, which gives the saved form of an
        // object with no fields.
        writer.BeginField(7, true);
        writer.EndObject();
        const CMemory empty = writer.Finish();
        CSerializer reader(empty, CSerializer::LAYOUT_0);
        auto fromEmpty = c.fresh();
        EXPECT_FALSE(reader.ReadObject(7, *fromEmpty));
        EXPECT_EQ(Bytes(*fromEmpty), Bytes(*c.fresh()));
    }
}

}  // namespace
}  // namespace velmora
