// The source folders depend one way: each may include only the folders it
// lists in this table, so every subsystem can be built and tested with what
// is under it, and no cycle can creep in. A subsystem's library is x/, below
// the executor (src/script); its engine module is x/module/, above it. The
// table lists exactly the edges the code uses, so a new dependency is a
// visible edit here, and a stale one fails too.
//
// A second table says which folders may include each third-party library's
// headers, so that SDL stays behind the platform layer, OpenGL inside the GPU
// renderer, and so on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Folder → the folders it includes (besides itself). "." is src/ itself
// (the executable's main).
const std::map<std::string, std::set<std::string>> kAllowed = {
    // Libraries, lowest first.
    {"core", {}},
    {"platform", {}},
    {"motion", {}},
    {"input", {"core", "platform"}},
    {"files", {"core"}},
    {"graphics", {"files"}},
    {"display", {"core", "input", "graphics", "motion"}},
    {"render/soft", {"platform", "graphics", "display"}},
    {"render/gpu", {"platform", "graphics", "display"}},
    {"text", {"core", "files", "graphics", "display", "motion"}},
    {"widgets", {"core", "platform", "files", "graphics", "display", "text"}},
    {"sound", {"platform", "files", "motion"}},
    // Movies play their sound through a voice of the mixer.
    {"video", {"platform", "files", "graphics", "display", "sound"}},
    {"net", {"platform", "files"}},
    {"speech", {"platform"}},
    {"save", {"core"}},
    {"lua", {}},
    // The executor.
    {"script", {"core", "platform", "input", "files", "motion", "graphics", "display"}},
    // Engine modules: each builds on its own library and what is below the
    // executor, never on another module.
    {"input/module", {"core", "input", "script"}},
    {"display/module", {"core", "platform", "files", "motion", "graphics", "display", "script"}},
    {"text/module", {"core", "input", "files", "motion", "graphics", "display", "text", "script"}},
    {"widgets/module", {"core", "platform", "input", "display", "text", "widgets", "script"}},
    {"sound/module", {"core", "platform", "files", "sound", "script"}},
    {"video/module", {"platform", "input", "files", "graphics", "display", "video", "script"}},
    {"net/module", {"core", "platform", "files", "graphics", "display", "text", "net", "script"}},
    {"speech/module", {"input", "speech", "script"}},
    {"save/module", {"core", "files", "display", "save", "script"}},
    {"lua/module", {"core", "platform", "input", "files", "graphics", "display", "text", "lua", "script"}},
    // The shell makes the renderer and the modules.
    {"shell", {"core",         "platform",       "input",         "files",          "graphics",
               "display",      "render/soft",    "render/gpu",    "text",           "script",
               "input/module", "display/module", "text/module",   "widgets/module", "sound/module",
               "video/module", "net/module",     "speech/module", "save/module",    "lua/module"}},
    {".", {"shell"}},
};

struct SThirdParty {
    std::string library;
    std::vector<std::string> prefixes;  // an #include <…> path starting with one of these is the library's
    std::set<std::string> folders;      // the only folders that may include it
};

const std::vector<SThirdParty> kThirdParty = {
    {"SDL2", {"SDL"}, {"platform"}},
    {"OpenGL (epoxy)", {"epoxy/", "GL/", "GLES"}, {"render/gpu"}},
    {"FFmpeg",
     {"libavcodec/", "libavformat/", "libavutil/", "libswscale/", "libswresample/", "libavfilter/",
      "libavdevice/"},
     {"video"}},
    {"libcurl", {"curl/"}, {"net"}},
    {"Lua", {"lua.h", "lua.hpp", "lualib.h", "lauxlib.h", "luaconf.h"}, {"lua", "lua/module"}},
    {"FreeType", {"ft2build.h", "freetype/"}, {"text"}},
    {"fontconfig", {"fontconfig/"}, {"text"}},
    {"libpng", {"png.h", "pngconf.h"}, {"graphics"}},
    {"libjpeg", {"jpeglib.h", "jerror.h", "jconfig.h", "jmorecfg.h"}, {"graphics"}},
    {"zlib", {"zlib.h", "zconf.h"}, {"core", "save"}},
    {"Vorbis", {"vorbis/"}, {"sound"}},
    {"Ogg", {"ogg/"}, {"video"}},
    {"Theora", {"theora/"}, {"video"}},
    {"espeak-ng", {"espeak-ng/", "espeak/"}, {"speech"}},
    {"speech-dispatcher", {"libspeechd", "speech-dispatcher/"}, {"speech"}},
    {"uchardet", {"uchardet"}, {"script"}},
    {"Boost", {"boost/"}, {"core", "files"}},
    // Only the benchmarks and tests use these.
    {"pixman", {"pixman"}, {}},
    {"GoogleTest", {"gtest/", "gmock/"}, {}},
    {"Google Benchmark", {"benchmark/"}, {}},
};

// The C library, POSIX and the compiler's intrinsics: any folder may use
// them. (C++ standard headers have no suffix and need no entry.)
bool IsSystemHeader(const std::string& header) {
    static const std::vector<std::string> kPrefixes = {"sys/", "arpa/", "netinet/"};
    static const std::set<std::string> kNames = {"dirent.h", "dlfcn.h",     "fcntl.h",     "iconv.h",
                                                 "netdb.h",  "semaphore.h", "signal.h",    "spawn.h",
                                                 "unistd.h", "emmintrin.h", "immintrin.h", "pthread.h",
                                                 "poll.h",   "termios.h",   "errno.h"};
    for (const std::string& prefix : kPrefixes)
        if (header.starts_with(prefix)) return true;
    return kNames.count(header) > 0;
}

struct SInclude {
    std::string file;  // relative to src/
    int line = 0;
    std::string folder;   // the including file's folder
    std::string header;   // as written between the quotes or brackets
    bool system = false;  // <…> rather than "…"
};

std::string Where(const SInclude& include) {
    return include.file + ":" + std::to_string(include.line) + " includes " + include.header;
}

// Every #include of every .h and .cpp under src/, read once; files counts them.
struct SSource {
    int files = 0;
    std::set<std::string> folders;
    std::vector<SInclude> includes;
};

const SSource& Source() {
    static const SSource source = [] {
        const fs::path src = test::SourcePath("src");
        const std::regex include(R"re(^\s*#\s*include\s+(["<])([^">]+)[">])re");
        SSource read;
        for (const auto& entry : fs::recursive_directory_iterator(src)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
            ++read.files;
            const std::string file = entry.path().lexically_relative(src).generic_string();
            const std::string folder = entry.path().parent_path().lexically_relative(src).generic_string();
            read.folders.insert(folder);
            std::ifstream in(entry.path());
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                std::smatch m;
                if (std::regex_search(line, m, include))
                    read.includes.push_back({file, number, folder, m[2].str(), m[1].str() == "<"});
            }
        }
        return read;
    }();
    return source;
}

TEST(Layout, SourceFoldersIncludeExactlyTheFoldersTheTableLists) {
    EXPECT_GT(Source().files, 100);
    for (const std::string& folder : Source().folders)
        EXPECT_TRUE(kAllowed.count(folder)) << "src/" << folder << " is not in the folder table";
    std::map<std::string, std::set<std::string>> used;
    for (const SInclude& include : Source().includes) {
        auto allowed = kAllowed.find(include.folder);
        if (allowed == kAllowed.end()) continue;
        if (include.system) continue;
        const std::string target = fs::path(include.header).parent_path().generic_string();
        if (target.empty() || target == include.folder) continue;
        used[include.folder].insert(target);
        EXPECT_TRUE(allowed->second.count(target))
            << Where(include) << ", but src/" << include.folder << " may not depend on src/" << target;
    }
    for (const auto& [folder, targets] : kAllowed)
        for (const std::string& target : targets)
            EXPECT_TRUE(used[folder].count(target)) << "src/" << folder << " no longer includes src/"
                                                    << target << ": drop the edge from the table";
}

TEST(Layout, FolderTableHasNoCycle) {
    std::map<std::string, int> state;  // 1 on the current path, 2 done
    std::function<void(const std::string&, std::vector<std::string>&)> visit =
        [&](const std::string& folder, std::vector<std::string>& path) {
            path.push_back(folder);
            state[folder] = 1;
            auto edges = kAllowed.find(folder);
            ASSERT_NE(edges, kAllowed.end()) << "src/" << folder << " is an edge target but not in the table";
            for (const std::string& target : edges->second) {
                if (state[target] == 1) {
                    std::string cycle;
                    for (const std::string& step : path) cycle += step + " -> ";
                    ADD_FAILURE() << "cycle: " << cycle << target;
                } else if (state[target] == 0) {
                    visit(target, path);
                }
            }
            state[folder] = 2;
            path.pop_back();
        };
    for (const auto& [folder, targets] : kAllowed) {
        std::vector<std::string> path;
        if (state[folder] == 0) visit(folder, path);
    }
}

TEST(Layout, ThirdPartyHeadersStayInTheirFolders) {
    std::map<std::string, std::set<std::string>> used;
    for (const SInclude& include : Source().includes) {
        if (!include.system) continue;
        const SThirdParty* owner = nullptr;
        for (const SThirdParty& library : kThirdParty)
            for (const std::string& prefix : library.prefixes)
                if (include.header.starts_with(prefix)) owner = &library;
        if (!owner) {
            // C++ standard headers have neither a suffix nor a folder.
            const bool standard = include.header.find('.') == std::string::npos &&
                                  include.header.find('/') == std::string::npos;
            EXPECT_TRUE(standard || IsSystemHeader(include.header))
                << Where(include) << ", which is in no library's row of the third-party table";
            continue;
        }
        used[owner->library].insert(include.folder);
        EXPECT_TRUE(owner->folders.count(include.folder))
            << Where(include) << ", but only " << ::testing::PrintToString(owner->folders) << " may include "
            << owner->library;
    }
    for (const SThirdParty& library : kThirdParty)
        for (const std::string& folder : library.folders)
            EXPECT_TRUE(used[library.library].count(folder)) << "src/" << folder << " no longer includes "
                                                             << library.library << ": drop it from the table";
}

}  // namespace
}  // namespace velmora
