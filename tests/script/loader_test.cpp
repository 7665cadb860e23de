/*
 * Drives CScriptLoader over a fresh temporary directory. Load resolves a bare name to its .iet
 * file, rewrites the name in place and returns true on failure. Parsed scripts are cached by their
 * resolved name until Clear is called. Parse warnings and Lua errors reach the logger set in
 * SetUp, compiled scripts and a pack archive in the directory are read the same way as text
 * scripts, and Lua blocks run once at load.
 */
#include <gtest/gtest.h>

#include "files/file_system.h"
#include "files/pack_writer.h"
#include "script/compiled_script.h"
#include "script/script_loader.h"
#include "support/test_support.h"

namespace velmora {
namespace {

// Runs a test in a fresh game directory, the root of the loader's files.
class ScriptLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_loader.SetLogger([this](const std::string& line) { m_log.push_back(line); });
    }

    test::CTempDir m_dir;
    // Declared after m_dir, so the directory already exists when the loader's file system is built
    // on its path.
    CScriptLoader m_loader{std::make_shared<CFileSystem>(CHARSET_UTF8, m_dir.Path())};
    std::vector<std::string> m_log;
};

TEST_F(ScriptLoaderTest, FindsParsesAndCaches) {
    m_dir.Write("main.iet", "*start\n[x]\n[else]\n");
    m_dir.Write("tag.ini", "[bg]\n0=file\n");
    m_dir.Write("sub/b.iet", "bg black\n");

    std::string name = "main";
    ASSERT_FALSE(m_loader.Load(name));
    EXPECT_EQ(name, "main.iet");
    auto script = m_loader.Find("main.iet");
    ASSERT_NE(script, nullptr);
    // Only [x] is a tag: *start is a label, and the unmatched [else] is dropped with the warning
    // checked below.
    EXPECT_EQ(script->tags.size(), 1u);
    EXPECT_EQ(script->labels.at("start"), 0u);
    EXPECT_EQ(m_log, std::vector<std::string>{"main.iet(3): else に対応する if が見つかりません。"});

    // A second load of either name reuses the cached script.
    m_dir.Write("main.iet", "[changed]");
    name = "main";
    ASSERT_FALSE(m_loader.Load(name));
    EXPECT_EQ(name, "main.iet");
    EXPECT_EQ(m_loader.Find("main.iet"), script);
    name = "main.iet";
    ASSERT_FALSE(m_loader.Load(name));
    EXPECT_EQ(m_loader.Find("main.iet"), script);

    name = "sub/b.iet";
    ASSERT_FALSE(m_loader.Load(name));
    // sub/b.iet holds a line tag, and tag.ini maps bg's first argument to file.
    EXPECT_EQ(m_loader.Find("sub/b.iet")->tags[0].Get("file"), "black");

    name = "missing";
    EXPECT_TRUE(m_loader.Load(name));
    EXPECT_EQ(m_loader.Find("missing"), nullptr);

    m_loader.Clear();
    EXPECT_EQ(m_loader.Find("main.iet"), nullptr);
}

TEST_F(ScriptLoaderTest, ReadsCompiledScriptsAndArchives) {
    CParsedScript compiled;
    compiled.tags.emplace_back("t", CScriptBlock::CAttributes{{"a", "1"}}, 4);
    compiled.labels["l"] = 1;
    CPackWriter writer(9);
    writer.AddData("c.iet", WriteCompiledScript(compiled));
    writer.AddData("p.iet", "[from_archive]");
    // Write returns false on success, as Load does.
    ASSERT_FALSE(writer.Write(m_dir / "root.pfs"));

    std::string name = "c";
    ASSERT_FALSE(m_loader.Load(name));
    auto script = m_loader.Find("c.iet");
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->tags, compiled.tags);
    EXPECT_EQ(script->labels, compiled.labels);

    name = "p.iet";
    ASSERT_FALSE(m_loader.Load(name));
    EXPECT_EQ(m_loader.Find("p.iet")->tags[0].GetName(), "from_archive");
}

TEST_F(ScriptLoaderTest, RunsLuaBlocksOnceInOrder) {
    m_dir.Write("l.iet", "[lua]first[/lua]\n[lua]second[/lua]");
    std::vector<std::string> chunks;
    m_loader.SetLuaRunner([&](const std::string& chunk, std::string& error) {
        chunks.push_back(chunk);
        error = "boom";
        return chunk == "second";
    });
    std::string name = "l.iet";
    ASSERT_FALSE(m_loader.Load(name));
    ASSERT_FALSE(m_loader.Load(name));
    EXPECT_EQ(chunks, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(m_log, std::vector<std::string>{"l.iet(2): [Lua] boom"});
    auto script = m_loader.Find("l.iet");
    ASSERT_EQ(script->tags.size(), 2u);
    EXPECT_EQ(script->tags[0].GetName(), "lua");
    // The chunk that ran leaves a script attribute that is present but empty.
    EXPECT_EQ(script->tags[0].Get("script"), "");
    EXPECT_TRUE(script->tags[0].Has("script"));
}

}  // namespace
}  // namespace velmora
