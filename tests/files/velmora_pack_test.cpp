// The velmora-pack tool, and whole games booting from archives.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "pack_fixture.h"

namespace velmora {
namespace {

// Path of the built velmora-pack tool, which each test runs as a separate process.
std::string Pack() {
    return test::BuiltProgram("velmora-pack");
}

void WriteTree(const test::CTempDir& dir) {
    std::string big(300000, '\0');
    // i * 7 alone repeats every 256 bytes, so the (i >> 9) term shifts each 512-byte block and the
    // 300000 bytes do not cycle that quickly.
    for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7 + (i >> 9));
    // The sizes in the expected listings follow from these writes: "[WINDOWS]\n" is 10 bytes, "png
    // a" 5, "ogg" 3 and empty 0.
    dir.Write("src/system.ini", "[WINDOWS]\n");
    dir.Write("src/bg/b.png", big);
    dir.Write("src/bg/a.png", "png a");
    dir.Write("src/se/x/click.ogg", "ogg");
    dir.Write("src/empty", "");
}

TEST(VelmoraPack, EveryVersionListsVerifiesAndExtractsTheSameBytes) {
    test::CTempDir dir;
    WriteTree(dir);
    for (int version = 0; version <= 9; ++version) {
        SCOPED_TRACE(version);
        const std::string archive = dir / ("v" + std::to_string(version) + ".pfs");
        auto r =
            test::RunProcess(Pack(), {"create", "-v", std::to_string(version), "-o", archive, dir / "src"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        r = test::RunProcess(Pack(), {"list", archive});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // list prints each entry as name, tab and size, with forward slashes and in byte order of
        // the names, whatever order the files were written in.
        EXPECT_EQ(r.out, "bg/a.png\t5\nbg/b.png\t300000\nempty\t0\nse/x/click.ogg\t3\nsystem.ini\t10\n");
        r = test::RunProcess(Pack(), {"verify", archive});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const std::string out = dir / ("out" + std::to_string(version));
        r = test::RunProcess(Pack(), {"extract", archive, out});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        for (const char* name : {"system.ini", "bg/b.png", "bg/a.png", "se/x/click.ogg", "empty"})
            EXPECT_EQ(test::ReadFile(out + "/" + name), test::ReadFile(dir / ("src/" + std::string(name))))
                << name;
    }
    // The same input gives the same archive.
    auto r = test::RunProcess(Pack(), {"create", "-v", "9", "-o", dir / "again.pfs", dir / "src"});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(test::ReadFile(dir / "again.pfs"), test::ReadFile(dir / "v9.pfs"));
}

TEST(VelmoraPack, ExtractRefusesNamesThatLeaveTheDirectory) {
    test::CTempDir dir;
    for (int version : {0, 5}) {
        CPackWriter writer(version);
        // Each of these names would leave out/inner once made into a path. "..\\escaped.txt"
        // reaches out, "a\\..\\..\\escaped2.txt" reaches dir, and the two rooted names reach the
        // file system root.
        writer.AddData("..\\escaped.txt", "bad");
        writer.AddData("a\\..\\..\\escaped2.txt", "bad");
        writer.AddData("\\absolute.txt", "bad");
        writer.AddData("/absolute2.txt", "bad");
        // "..name.txt" is an ordinary name that merely starts with two dots, so it is extracted.
        writer.AddData("ok\\..name.txt", "fine");
        ASSERT_FALSE(writer.Write(dir / "evil.pfs"));
        const std::string out = dir / "out/inner";
        auto r = test::RunProcess(Pack(), {"extract", dir / "evil.pfs", out});
        // Refused entries make the exit code 1, while the allowed entry is still written.
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("refusing ../escaped.txt"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("refusing /absolute.txt"), std::string::npos) << r.err;
        EXPECT_EQ(test::ReadFile(out + "/ok/..name.txt"), "fine");
        EXPECT_FALSE(test::FileExists(dir / "out/escaped.txt"));
        EXPECT_FALSE(test::FileExists(dir / "escaped2.txt"));
        EXPECT_FALSE(test::FileExists("/absolute.txt"));
        EXPECT_FALSE(test::FileExists("/absolute2.txt"));
    }
}

TEST(VelmoraPack, DamagedArchivesGetAMessageAndExitOne) {
    test::CTempDir dir;
    WriteTree(dir);
    auto r = test::RunProcess(Pack(), {"create", "-v", "8", "-o", dir / "a.pfs", dir / "src"});
    ASSERT_EQ(r.exitCode, 0);
    const std::string bytes = test::ReadFile(dir / "a.pfs");
    dir.Write("cut.pfs", bytes.substr(0, bytes.size() - 100));
    dir.Write("head.pfs", bytes.substr(0, 30));
    dir.Write("text.pfs", "not an archive at all");

    // The cut damages the entry system.ini, which verify names. extract also exits 1 but still
    // writes bg/a.png, whose bytes lie before the cut.
    r = test::RunProcess(Pack(), {"verify", dir / "cut.pfs"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("entry system.ini"), std::string::npos) << r.err;
    r = test::RunProcess(Pack(), {"extract", dir / "cut.pfs", dir / "out"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(test::ReadFile(dir / "out/bg/a.png"), "png a");
    // A 30-byte head, plain text and a missing file each fail both commands with exit 1 and a
    // message naming the path.
    for (const char* name : {"head.pfs", "text.pfs", "missing.pfs"}) {
        for (const char* command : {"list", "verify"}) {
            r = test::RunProcess(Pack(), {command, dir / name});
            EXPECT_EQ(r.exitCode, 1) << command << " " << name;
            EXPECT_NE(r.err.find(dir / name), std::string::npos) << r.err;
        }
    }
    // Wrong usage.
    EXPECT_EQ(test::RunProcess(Pack(), {"create", "-v", "10", "-o", dir / "x.pfs", dir / "src"}).exitCode, 2);
    // Wrong usage exits 2: an unknown command here, and version 10 above, which lies outside 0 to
    // 9. --help exits 0 and documents --append-to.
    EXPECT_EQ(test::RunProcess(Pack(), {"frobnicate"}).exitCode, 2);
    r = test::RunProcess(Pack(), {"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("--append-to"), std::string::npos);
    // Appending to a.pfs, an archive rather than an executable, fails with exit 1 and leaves no
    // x.pfs behind.
    r = test::RunProcess(
        Pack(), {"create", "-v", "0", "-o", dir / "x.pfs", "--append-to", dir / "a.pfs", dir / "src"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(test::FileExists(dir / "x.pfs"));
}

// The names in a folder and its subfolders, sorted.
std::vector<std::string> Tree(const std::string& folder) {
    // Paths relative to the folder, sorted so that two listings compare equal whatever order the
    // directory iterator yields.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        names.push_back(entry.path().lexically_relative(folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(VelmoraPack, AnArchiveWrittenIntoTheFolderItPacksLeavesItselfOut) {
    test::CTempDir dir;
    WriteTree(dir);
    const std::string archive = dir / "src/root.pfs";
    // The second run finds the first run's root.pfs inside src and must still leave it out, giving
    // the same five entries.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        auto r = test::RunProcess(Pack(), {"create", "-v", "9", "-o", archive, dir / "src"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        r = test::RunProcess(Pack(), {"list", archive});
        EXPECT_EQ(r.out, "bg/a.png\t5\nbg/b.png\t300000\nempty\t0\nse/x/click.ogg\t3\nsystem.ini\t10\n");
    }
}

TEST(VelmoraPack, AFailedCreateKeepsTheEarlierArchive) {
    test::CTempDir dir;
    WriteTree(dir);
    ASSERT_EQ(test::RunProcess(Pack(), {"create", "-v", "5", "-o", dir / "keep.pfs", dir / "src"}).exitCode,
              0);
    const std::string earlier = test::ReadFile(dir / "keep.pfs");
    // Each case holds the extra arguments and a fragment of the expected error message.
    struct SCase {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--append-to", dir / "src/system.ini"}, "is not an executable"},
        {{"--append-to", dir / "src"}, "cannot read the executable"},
    };
    std::vector<SCase> all(std::begin(cases), std::end(cases));
    // A sysfs file reports a page but holds a few bytes: it fails while it is
    // read, after the new archive was begun.
    const std::string shrinking = "/sys/devices/system/cpu/online";
    std::error_code ec;
    // Added only where the sysfs file's reported size exceeds what can actually be read. The
    // link's name sorts after every other entry in src.
    if (std::filesystem::file_size(shrinking, ec) > test::ReadFile(shrinking).size() && !ec) {
        std::filesystem::create_symlink(shrinking, dir / "src/zz-online");
        all.push_back({{}, "changed while it was being read"});
    }
    // A snapshot of the whole temp tree, so that each failure is checked to leave keep.pfs
    // unchanged and no new file anywhere.
    const std::vector<std::string> before = Tree(dir.Path());
    for (const auto& c : all) {
        SCOPED_TRACE(c.err);
        std::vector<std::string> args = {"create", "-v", "9", "-o", dir / "keep.pfs"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(dir / "src");
        const auto r = test::RunProcess(Pack(), args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(test::ReadFile(dir / "keep.pfs"), earlier);
        EXPECT_EQ(Tree(dir.Path()), before);  // no half-written file beside it
    }
}

TEST(VelmoraPack, ExtractLeavesNoFileForAnEntryItCannotRead) {
    test::CTempDir dir;
    WriteTree(dir);
    ASSERT_EQ(test::RunProcess(Pack(), {"create", "-v", "8", "-o", dir / "a.pfs", dir / "src"}).exitCode, 0);
    // The last 100 bytes hold the end of bg/b.png and every entry after it.
    const std::string bytes = test::ReadFile(dir / "a.pfs");
    dir.Write("cut.pfs", bytes.substr(0, bytes.size() - 100));
    // An existing out/system.ini lets the test check that an entry that cannot be read leaves an
    // earlier file untouched rather than truncated.
    dir.Write("out/system.ini", "extracted before");
    const auto r = test::RunProcess(Pack(), {"extract", dir / "cut.pfs", dir / "out"});
    EXPECT_EQ(r.exitCode, 1);
    for (const char* name : {"bg/b.png", "empty", "se/x/click.ogg", "system.ini"})
        EXPECT_NE(r.err.find(std::string("cannot extract ") + name), std::string::npos) << r.err;
    // Only bg/a.png is extracted. The folders se and se/x exist although click.ogg is not written,
    // and system.ini is the earlier file.
    EXPECT_EQ(Tree(dir / "out"), (std::vector<std::string>{"bg", "bg/a.png", "se", "se/x", "system.ini"}));
    EXPECT_EQ(test::ReadFile(dir / "out/system.ini"), "extracted before");
}

// Newlines become the two characters \n, so that stderr prints on one line in a failure message.
std::string OneLine(std::string text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

TEST(VelmoraPackBoot, GameInRootPfsBoots) {
    test::CTempDir dir;
    dir.Write("src/system.ini", "[WINDOWS]\nWIDTH=320\nHEIGHT=240\n");
    dir.Write("src/main.iet", "hello\n");
    std::filesystem::create_directories(dir / "game");
    auto r = test::RunProcess(Pack(), {"create", "-v", "9", "-o", dir / "game/root.pfs", dir / "src"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Five headless frames with a game folder holding only root.pfs. An empty stderr shows that
    // the boot read system.ini and main.iet from the archive.
    r = test::RunProcess(test::BuiltProgram("velmora"), {"-game", dir / "game", "-headless", "-frames", "5"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");

    // system.ini really comes from the archive: its screen-saver title shows.
    dir.Write("src/system.ini", "[WINDOWS]\nSCREEN_SAVER=1\nSCREEN_SAVER_TITLE=From The Archive\n");
    // Rebuilt as version 4, whose data is scrambled, so the title shows only if the engine
    // descrambles system.ini.
    r = test::RunProcess(Pack(), {"create", "-v", "4", "-o", dir / "game/root.pfs", dir / "src"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = test::RunProcess(test::BuiltProgram("velmora"), {"-game", dir / "game", "-headless"});
    EXPECT_EQ(r.err, "[] From The Archive\n");
}

TEST(VelmoraPackBoot, GameAppendedToTheExecutableBoots) {
    test::CTempDir dir;
    dir.Write("src/system.ini", "[WINDOWS]\nWIDTH=320\nHEIGHT=240\n");
    dir.Write("src/main.iet", "hello\n");
    for (const char* version : {"0", "8"}) {
        SCOPED_TRACE(version);
        const std::string game = dir / (std::string("bin") + version + "/mygame");
        std::filesystem::create_directories(dir / (std::string("bin") + version));
        // The output is a copy of the velmora executable with the archive appended, once for
        // version 0 and once for version 8.
        auto r = test::RunProcess(Pack(), {"create", "-v", version, "-o", game, "--append-to",
                                           test::BuiltProgram("velmora"), dir / "src"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        struct stat st;
        ASSERT_EQ(stat(game.c_str(), &st), 0);
        // The created game must keep the owner's execute bit so that it can be started directly.
        EXPECT_TRUE(st.st_mode & S_IXUSR);
        // Started from elsewhere and without -game: the executable's own
        // directory is the game directory.
        r = test::RunProcess(game, {"-headless", "-frames", "5"}, dir.Path());
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, "") << OneLine(r.err);
    }
}

}  // namespace
}  // namespace velmora
