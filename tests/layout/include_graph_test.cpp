// The source folders depend one way: each may include only the folders
// below it in this table, so every subsystem can be built and tested with
// what is under it, and no cycle can creep in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "support/test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Folder → the folders it may include (besides itself). "." is src/ itself
// (the executable's main). The engine modules above the executor (tags,
// sound, Lua, save data, the network) build on everything below it but not
// on each other; the shell wires them all.
std::set<std::string> UpToScript() {
    return {"core", "platform", "input", "files", "graphics", "display", "text", "script"};
}

std::set<std::string> WithWidgets(std::set<std::string> folders) {
    folders.insert("widgets");
    return folders;
}

const std::map<std::string, std::set<std::string>> kAllowed = {
    {"core", {}},
    {"platform", {"core"}},
    {"input", {"core", "platform"}},
    {"files", {"core", "platform"}},
    {"graphics", {"core", "platform", "files"}},
    {"display", {"core", "platform", "input", "files", "graphics"}},
    {"graphics/soft", {"core", "platform", "input", "files", "graphics", "display"}},
    {"graphics/gpu", {"core", "platform", "input", "files", "graphics", "display"}},
    {"text", {"core", "platform", "input", "files", "graphics", "display"}},
    {"widgets", {"core", "platform", "input", "files", "graphics", "display", "text"}},
    {"script", {"core", "platform", "input", "files", "graphics", "display", "text"}},
    {"input/tags", UpToScript()},
    {"display/tags", UpToScript()},
    {"text/tags", UpToScript()},
    {"widgets/tags", WithWidgets(UpToScript())},
    {"sound", UpToScript()},
    {"lua", UpToScript()},
    {"save", UpToScript()},
    {"net", UpToScript()},
    {"speech", UpToScript()},
    // Movies play their sound through the sound output's mixer.
    {"video", [] {
         std::set<std::string> folders = UpToScript();
         folders.insert("sound");
         return folders;
     }()},
    {"shell",
     {"core", "platform", "input", "files", "graphics", "display", "graphics/soft", "graphics/gpu", "text",
      "widgets", "script", "input/tags", "display/tags", "text/tags", "widgets/tags", "sound", "video", "lua",
      "save", "net", "speech"}},
    {".", {"shell"}},
};

TEST(Layout, SourceFoldersIncludeOnlyTheFoldersBelowThem) {
    const fs::path src = test::SourcePath("src");
    const std::regex include(R"re(^\s*#\s*include\s+"([^"]+)")re");
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        ++files;
        const std::string folder = entry.path().parent_path().lexically_relative(src).generic_string();
        auto allowed = kAllowed.find(folder);
        if (allowed == kAllowed.end()) {
            ADD_FAILURE() << "src/" << folder << " is not in the folder table";
            continue;
        }
        std::ifstream in(entry.path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            std::smatch m;
            if (!std::regex_search(line, m, include)) continue;
            const std::string target = fs::path(m[1].str()).parent_path().generic_string();
            if (target.empty() || target == folder) continue;
            EXPECT_TRUE(allowed->second.count(target))
                << entry.path().lexically_relative(src).generic_string() << ":" << number << " includes "
                << m[1].str() << ", but src/" << folder << " may not depend on src/" << target;
        }
    }
    EXPECT_GT(files, 100);
}

}  // namespace
}  // namespace velmora
