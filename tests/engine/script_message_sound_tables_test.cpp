// The tables of the executor's, the play modes', the message and the sound
// tags feed the tag reference and lint: every row says what its tag does and
// every attribute has a type and a description.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "script/tag_table.h"
#include "script/velmora.h"
#include "sound/module/sound_module.h"
#include "text/module/message_module.h"

namespace velmora {
namespace {

TEST(ScriptMessageSoundTables, EveryRowAndAttributeIsDescribed) {
    std::shared_ptr<IPlatform> platform = CreateHeadlessPlatform();
    CVelmora engine(*platform, nullptr);
    engine.AddModule(std::make_shared<CMessageModule>(engine));
    std::string why;
    auto sound = CSoundModule::Create(engine, std::string(), why);
    ASSERT_TRUE(sound) << why;
    engine.AddModule(sound);

    const std::set<std::string> modules = {"executor", "play modes", "message", "sound"};
    std::set<std::string> seen;
    for (const CModuleDescriptor& descriptor : engine.Tags().Descriptors()) {
        if (!modules.count(descriptor.Module())) continue;
        seen.insert(descriptor.Module());
        for (const auto* entries : {&descriptor.TagEntries(), &descriptor.VarOperationEntries()}) {
            for (const STagEntry& row : *entries) {
                SCOPED_TRACE(descriptor.Module() + ": " + row.name);
                const std::string_view description = row.description;
                EXPECT_FALSE(description.empty());
                EXPECT_NE(description.back(), '.');
                std::set<std::string_view> names;
                for (const SAttributeSpec& attribute : row.attributes) {
                    SCOPED_TRACE(attribute.name);
                    EXPECT_TRUE(names.insert(attribute.name).second) << "declared twice";
                    EXPECT_LE(static_cast<int>(attribute.type), static_cast<int>(EAttributeType::VARIABLE));
                    ASSERT_NE(attribute.def, nullptr);
                    ASSERT_NE(attribute.description, nullptr);
                    EXPECT_NE(std::string_view(attribute.description), "");
                }
                // A stored handler runs by these when its event comes.
                const std::string_view name = row.name;
                if (name.starts_with("seton") || name == "link") {
                    EXPECT_TRUE(row.open);
                    for (const char* handlerAttribute : {"file", "label", "call", "handler"})
                        EXPECT_TRUE(row.Attribute(handlerAttribute)) << handlerAttribute;
                }
            }
        }
    }
    EXPECT_EQ(seen, modules);
}

}  // namespace
}  // namespace velmora
