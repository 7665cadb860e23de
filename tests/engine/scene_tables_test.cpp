// The tag tables of the scene, widget, input, video, save and network
// modules are what the tag reference and lint show: every row says what its
// tag does, and every attribute has a type and says what it means.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "display/module/layer_module.h"
#include "input/module/input_module.h"
#include "net/module/debug_server_module.h"
#include "net/module/velmora_http.h"
#include "platform/platform.h"
#include "save/module/save_module.h"
#include "script/tag_table.h"
#include "script/velmora.h"
#include "support/test_support.h"
#include "video/module/video_module.h"
#include "widgets/module/widget_module.h"

namespace velmora {
namespace {

// Registers the layer, widget, input, video, save, network and debug-server modules, then checks
// the descriptors of only those modules. Each module must have its row count. Each row needs a
// non-empty description with no trailing period. Each attribute needs a non-empty name that is
// unique in its row, a type no higher than VARIABLE, a default and a non-empty description.
TEST(SceneTables, EveryRowAndAttributeIsDescribed) {
    test::CTempDir dir;
    std::shared_ptr<IPlatform> platform = CreateHeadlessPlatform();
    CVelmora engine(*platform, nullptr, nullptr, dir / "log.txt");
    engine.AddModule(std::make_shared<CLayerModule>(engine, nullptr));
    engine.AddModule(std::make_shared<CWidgetModule>(engine));
    engine.AddModule(std::make_shared<CInputModule>(engine));
    engine.AddModule(std::make_shared<CVideoModule>(engine, nullptr));
    engine.AddModule(std::make_shared<CSaveModule>(engine));
    engine.AddModule(std::make_shared<CVelmoraHttp>(engine));
    engine.AddModule(std::make_shared<CDebugServerModule>(engine, "127.0.0.1"));

    // Each module with the number of rows it declares.
    const std::map<std::string, size_t> expected = {{"layers", 32},     {"widgets", 2}, {"input", 3},
                                                    {"video", 1},       {"save", 3},    {"network", 3},
                                                    {"debug server", 1}};
    // Tag and extension rows are counted together per module, so a row added to or dropped from
    // either list changes the totals compared at the end.
    std::map<std::string, size_t> seen;
    for (const CModuleDescriptor& descriptor : engine.Tags().Descriptors()) {
        if (!expected.count(descriptor.Module())) continue;
        for (const auto* entries : {&descriptor.TagEntries(), &descriptor.ExtensionEntries()})
            for (const STagEntry& entry : *entries) {
                ++seen[descriptor.Module()];
                const std::string row = descriptor.Module() + " [" + entry.name + "]";
                const std::string what = entry.description;
                EXPECT_FALSE(what.empty()) << row;
                EXPECT_FALSE(!what.empty() && what.back() == '.')
                    << row << ": a description ends without a period";
                // The name set starts empty for each row: one attribute name may appear in
                // different rows, but not twice in the same row.
                std::set<std::string> names;
                for (const SAttributeSpec& attribute : entry.attributes) {
                    const std::string where = row + " " + attribute.name;
                    EXPECT_FALSE(std::string(attribute.name).empty()) << row;
                    EXPECT_TRUE(names.insert(attribute.name).second) << where << " is declared twice";
                    // Any type ordered after VARIABLE in the enum fails this comparison.
                    EXPECT_LE(static_cast<int>(attribute.type), static_cast<int>(EAttributeType::VARIABLE))
                        << where;
                    EXPECT_NE(attribute.def, nullptr) << where;
                    // An ASSERT stops the test here, because the next line builds a string from
                    // this pointer.
                    ASSERT_NE(attribute.description, nullptr) << where;
                    EXPECT_FALSE(std::string(attribute.description).empty()) << where;
                }
            }
    }
    // A listed module that declares no rows never gets a key in seen, so this equality also
    // catches a module with an empty table.
    EXPECT_EQ(seen, expected);

    // load with a type runs itself as trans: it must take every attribute trans reads.
    const STagEntry* trans = engine.Tags().FindTag("trans");
    const STagEntry* load = engine.Tags().FindTag("load");
    ASSERT_TRUE(trans && load);
    // For each attribute that trans declares, load must have one with the same name, type and
    // default; load may declare more than trans.
    for (const SAttributeSpec& attribute : trans->attributes) {
        const SAttributeSpec* same = load->Attribute(attribute.name);
        ASSERT_NE(same, nullptr) << attribute.name;
        EXPECT_EQ(same->type, attribute.type) << attribute.name;
        EXPECT_STREQ(same->def, attribute.def) << attribute.name;
    }
}

}  // namespace
}  // namespace velmora
