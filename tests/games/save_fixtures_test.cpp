// The files of tests/games/richsave/fixtures were written by the engine as
// it was before its saved records changed form. The game must still write
// them byte for byte, and a game loaded from them must save the same slot
// again (the Lua load hook saves it as again.dat). The expect file of the
// game checks what the load restores.
//
// Only system.dat holds values of the machine and the moment: the build
// date and the game and save folders ("s.builddate", "s.datapath",
// "s.savepath"). It is compared without them, and its layout by writing
// the fixture's variables with the run's values in their place. The files
// are zlib streams: an exact comparison assumes the zlib the fixtures were
// made with.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "core/serializer.h"
#include "save/save_container.h"
#include "script/velmora_variables.h"
#include "support/game_run.h"
#include "support/test_support.h"

namespace velmora {
namespace {

const char* const kVolatile[] = {"s.builddate", "s.datapath", "s.savepath"};

std::string Fixture(const std::string& name) {
    return test::SourcePath("tests/games/richsave/fixtures/" + name);
}

// The game's folder without the fixtures, or with them (which loads them).
void CopyGame(const std::string& to, bool withFixtures) {
    std::filesystem::copy(test::SourcePath("tests/games/richsave"), to,
                          std::filesystem::copy_options::recursive);
    if (!withFixtures) std::filesystem::remove_all(to + "/fixtures");
}

CMemory Payload(const std::string& file, char kind) {
    const std::string bytes = test::ReadFile(file);
    CSaveContainer::SContent content;
    EXPECT_FALSE(
        CSaveContainer::Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), content))
        << file;
    EXPECT_EQ(content.kind, kind);
    return content.data;
}

std::map<std::string, std::string> SystemVariables(const CMemory& payload) {
    CSerializer reader(payload, CSerializer::LAYOUT_0);
    std::map<std::string, std::string> variables;
    EXPECT_FALSE(reader.ReadStringMap(2, variables));
    return variables;
}

TEST(SaveFixtures, TheGameWritesTheFixturesByteForByte) {
    test::CTempDir dir;
    CopyGame(dir / "game", false);
    const auto run = test::RunGame(dir / "game", 100, {"-savedir", dir / "saves"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.log, std::vector<std::string>());
    for (const char* name : {"s01.dat", "saveg.dat"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(test::ReadFile(dir / ("saves/" + std::string(name))) == test::ReadFile(Fixture(name)));
    }

    const CMemory written = Payload(dir / "saves/system.dat", CSaveContainer::KIND_SYSTEM);
    const auto now = SystemVariables(written);
    auto kept = SystemVariables(Payload(Fixture("system.dat"), CSaveContainer::KIND_SYSTEM));
    for (const char* name : kVolatile) {
        ASSERT_TRUE(now.count(name) && kept.count(name)) << name;
        kept[name] = now.at(name);
    }
    EXPECT_EQ(now, kept);
    // The fixture's variables with today's values are written as today's file.
    CVelmoraVariables variables;
    for (const auto& [name, value] : kept) variables.SetString(name, value);
    CSerializer writer(CSerializer::LAYOUT_0);
    variables.SyncNamespace(writer, "s.");
    EXPECT_TRUE(writer.Finish().View() == written.View());
}

TEST(SaveFixtures, ALoadedFixtureSavesTheSameSlotAndGlobalsReadBackTheSame) {
    test::CTempDir dir;
    CopyGame(dir / "game", true);
    const auto run = test::RunGame(dir / "game", 40);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.Var("f.loadhook"), "1");
    EXPECT_TRUE(test::ReadFile(dir / "game/fixtures/again.dat") == test::ReadFile(Fixture("s01.dat")));

    // system.dat read and written again.
    CVelmoraVariables variables;
    CSerializer reader(Payload(Fixture("system.dat"), CSaveContainer::KIND_SYSTEM), CSerializer::LAYOUT_0);
    ASSERT_FALSE(variables.SyncNamespace(reader, "s."));
    CSerializer writer(CSerializer::LAYOUT_0);
    variables.SyncNamespace(writer, "s.");
    std::vector<uint8_t> file;
    ASSERT_FALSE(CSaveContainer::Encode(CSaveContainer::KIND_SYSTEM, writer.Finish(), file));
    EXPECT_TRUE(std::string(file.begin(), file.end()) == test::ReadFile(Fixture("system.dat")));
}

}  // namespace
}  // namespace velmora
