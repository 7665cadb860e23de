// The pack-aware file layer: lookup order, patches, sub-archives, caches,
// appended archives, scrambling, seeking and malformed archives.
#include <cstring>
#include <filesystem>

#include "core/charset.h"
#include "files/file_name.h"
#include "files/pack_key.h"
#include "pack_fixture.h"

namespace velmora {
namespace {

using test::CPackTest;
using test::Entries;
using test::WriteArchive;

// Deterministic test bytes. i * 131 alone would repeat every 256 bytes because 131 is odd, so the
// (i >> 8) term shifts each 256-byte block by one, and the seed term keeps different files apart.
// For seed 1, byte 0 is 7 and byte 256 is 8.
std::string Binary(size_t size, int seed) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = char((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
    return s;
}

// Little-endian 32-bit field, low byte first: U32(0x01020304) gives the bytes 04 03 02 01, the
// order the hand-built headers below need.
std::string U32(uint32_t v) {
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// Names use the backslashes that archives store. The 5000-byte entry spans many 256-byte blocks of
// Binary, and the empty entry checks that a zero-length entry opens and reads back as nothing.
// Being a std::map, it iterates in byte order of the names.
const Entries kGameFiles = {
    {"system.ini", "[WINDOWS]\nWIDTH=640\n"},
    {"bg\\a.png", Binary(5000, 1)},
    {"bg\\deep\\b.png", Binary(77, 2)},
    {"empty.txt", ""},
};

TEST_F(CPackTest, EveryVersionReadsBackEveryEntry) {
    for (int version = 0; version <= 9; ++version) {
        SCOPED_TRACE(version);
        // Each round rewrites the same root.pfs, so the caches are cleared to make the file system
        // read the new version rather than whatever the previous round left cached.
        m_files->ClearCaches();
        WriteArchive(m_dir / "root.pfs", version, kGameFiles);
        for (const auto& [name, data] : kGameFiles) {
            CVelmoraPackFile file(m_files);
            ASSERT_FALSE(file.Open(name)) << name;
            EXPECT_EQ(file.GetArchivePath(), m_dir / "root.pfs");
            EXPECT_EQ(file.GetSize(), int64_t(data.size()));
            std::string got;
            ASSERT_FALSE(file.ReadAll(got));
            EXPECT_EQ(got, data) << name;
        }
        const std::string bytes = test::ReadFile(m_dir / "root.pfs");
        // Versions 3, 5, 7 and 9 hide the index, so the plain name "system.ini" must not occur in
        // the file, while 4, 5, 8 and 9 hide the data. Versions 5 and 9 do both, and version 6,
        // used by several tests below, does neither.
        const bool indexScrambled = version == 3 || version == 5 || version == 7 || version == 9;
        EXPECT_EQ(bytes.find("system.ini") == std::string::npos, indexScrambled);
        const bool dataScrambled = version == 4 || version == 5 || version == 8 || version == 9;
        EXPECT_EQ(bytes.find(kGameFiles.at("bg\\a.png")) == std::string::npos, dataScrambled);

        // Raw mode hands out the stored bytes.
        CVelmoraPackFile raw(m_files);
        // Raw mode skips descrambling, so the stored bytes equal the plain data exactly when the
        // version leaves data unscrambled.
        raw.SetRaw(1);
        std::string stored;
        // Open and ReadAll return false on success. The || runs ReadAll only after a successful
        // Open and fails the assertion if either one fails.
        ASSERT_FALSE(raw.Open("bg\\a.png") || raw.ReadAll(stored));
        EXPECT_EQ(stored == kGameFiles.at("bg\\a.png"), !dataScrambled);
    }
}

TEST_F(CPackTest, SeparatorsAndLetterCase) {
    WriteArchive(m_dir / "root.pfs", 6, kGameFiles);
    CVelmoraPackFile file(m_files);
    ASSERT_FALSE(file.Open("bg/deep/b.png"));
    // Forward slashes are accepted on the way in, and GetPath reports the name with the archive's
    // backslashes.
    EXPECT_EQ(file.GetPath(), "bg\\deep\\b.png");
    EXPECT_EQ(Read("bg/a.png"), Read("bg\\a.png"));
    EXPECT_TRUE(Read("bg/a.png").has_value());
    // Unlike loose files, archive names match only in their stored letter case.
    EXPECT_FALSE(Read("BG\\a.png").has_value());
    EXPECT_FALSE(Read("bg\\A.png").has_value());
}

TEST_F(CPackTest, LooseFileOverridesTheArchive) {
    WriteArchive(m_dir / "root.pfs", 9, kGameFiles);
    // Even a version-9 archive loses to loose files of the same names. The loose bg/a.png holds 9
    // bytes, which GetSize reports, and the empty archive path shows that no archive was used.
    m_dir.Write("system.ini", "loose");
    m_dir.Write("bg/a.png", "loose png");
    EXPECT_EQ(Read("system.ini"), "loose");
    EXPECT_EQ(Read("bg\\a.png"), "loose png");
    CVelmoraPackFile file(m_files);
    ASSERT_FALSE(file.Open("bg\\a.png"));
    EXPECT_EQ(file.GetArchivePath(), "");
    EXPECT_EQ(file.GetSize(), 9);
    // A directory is not a file.
    EXPECT_FALSE(Read("bg").has_value());
}

TEST_F(CPackTest, PatchesOverrideInNumberOrderAcrossAGap) {
    // Patch .001 is absent, yet lookup goes on to .002. For each name the highest-numbered archive
    // holding it wins: a.txt comes from .002, b.txt from .000 and c.txt from the base, while
    // new.txt, which only .000 has, is still found.
    WriteArchive(m_dir / "root.pfs", 4, {{"a.txt", "base"}, {"b.txt", "base b"}, {"c.txt", "base c"}});
    WriteArchive(m_dir / "root.pfs.000", 8,
                 {{"a.txt", "patch 0"}, {"b.txt", "patch 0 b"}, {"new.txt", "new"}});
    WriteArchive(m_dir / "root.pfs.002", 5, {{"a.txt", "patch 2"}});
    EXPECT_EQ(Read("a.txt"), "patch 2");
    EXPECT_EQ(Read("b.txt"), "patch 0 b");
    EXPECT_EQ(Read("c.txt"), "base c");
    EXPECT_EQ(Read("new.txt"), "new");
    CVelmoraPackFile file(m_files);
    ASSERT_FALSE(file.Open("a.txt"));
    EXPECT_EQ(file.GetArchivePath(), m_dir / "root.pfs.002");

    std::vector<CPackFile::CArchive::SEntry> list;
    // Listing the main archive yields the names of the base and its patches together, each once
    // and sorted.
    ASSERT_FALSE(file.ListArchive(m_dir / "root.pfs", list));
    std::vector<std::string> names;
    for (const auto& e : list) names.push_back(e.first);
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "new.txt"}));
}

TEST_F(CPackTest, SubArchivesWithAndWithoutExtension) {
    WriteArchive(m_dir / "root.pfs", 2, {{"x.txt", "x"}});
    WriteArchive(m_dir / "se.pfs", 9, {{"click.ogg", "click"}, {"sub\\y.ogg", "y"}});
    WriteArchive(m_dir / "voice", 0, {{"v1.ogg", "v1"}});
    m_dir.Write("data/bgm.pfs", "");
    WriteArchive(m_dir / "data/bgm.pfs", 7, {{"title.ogg", "title"}});
    // The first path component names a sub-archive beside the main one: se.pfs, the extensionless
    // file voice, or data/bgm.pfs for the two components data\bgm.
    EXPECT_EQ(Read("se\\click.ogg"), "click");
    EXPECT_EQ(Read("se/sub/y.ogg"), "y");
    EXPECT_EQ(Read("voice\\v1.ogg"), "v1");
    EXPECT_EQ(Read("data\\bgm\\title.ogg"), "title");
    EXPECT_FALSE(Read("se\\missing.ogg").has_value());
    EXPECT_FALSE(Read("click.ogg").has_value());  // no separator: no sub-archive search
    CVelmoraPackFile file(m_files);
    ASSERT_FALSE(file.Open("se\\click.ogg"));
    EXPECT_EQ(file.GetArchivePath(), m_dir / "se.pfs");
}

TEST_F(CPackTest, ArchivePathsStayTheSystemsUnderShiftJis) {
    // A folder name that Shift_JIS cannot hold, and a sub-archive named by a
    // script in Shift_JIS ("表" is 0x95 0x5C, its trail byte a backslash).
    const std::string folder = m_dir / "jeu é";
    std::filesystem::create_directories(folder);
    WriteArchive(folder + "/root.pfs", 9, {{"a.txt", "main"}});
    WriteArchive(m_dir / "表.pfs", 5, {{"b.txt", "sub"}});
    m_files->SetMainPackPath(folder + "/root.pfs");
    m_files->SetCharset(CHARSET_SJIS);
    EXPECT_EQ(Read("a.txt"), "main");
    // The first backslash here is the trail byte of 表, so the script names the sub-archive 表 and
    // the entry b.txt. That name is found on disk as 表.pfs only once it is converted from
    // Shift_JIS.
    EXPECT_EQ(Read("\x95\x5C\\b.txt"), "sub");
    CVelmoraPackFile file(m_files);
    ASSERT_FALSE(file.Open("a.txt"));
    EXPECT_EQ(file.GetArchivePath(), folder + "/root.pfs");
    std::string copied;
    // The clone reopens through the archive path, which must still be the system's path with é
    // rather than a Shift_JIS conversion of it.
    EXPECT_FALSE(file.Clone(true)->ReadAll(copied));
    EXPECT_EQ(copied, "main");
    // A loose file in that folder opens by its system path, unconverted.
    CFile loose;
    ASSERT_FALSE(loose.OpenNative(folder + "/root.pfs"));
    EXPECT_EQ(loose.Clone(true)->GetSize(), loose.GetSize());
}

TEST_F(CPackTest, MissesAreRememberedUntilTheCachesAreCleared) {
    // This first lookup records the miss of voice\x.ogg, so the archive written afterwards stays
    // unseen until ClearCaches forgets that miss.
    EXPECT_FALSE(Read("voice\\x.ogg").has_value());
    WriteArchive(m_dir / "voice.pfs", 1, {{"x.ogg", "x"}});
    EXPECT_FALSE(Read("voice\\x.ogg").has_value());
    m_files->ClearCaches();
    EXPECT_EQ(Read("voice\\x.ogg"), "x");
}

// A base folder moves the loose files and the sub-archives, not the main
// archive, and a miss in one folder says nothing of another.
TEST_F(CPackTest, BaseDirectoryMovesRelativePaths) {
    WriteArchive(m_dir / "root.pfs", 2, {{"main.txt", "main"}});
    m_dir.Write("save/slot.txt", "saved");
    WriteArchive(m_dir / "save/voice.pfs", 1, {{"x.ogg", "x"}});
    m_dir.Write("game.txt", "game");
    auto read = [this](const std::string& path, const std::string& base) -> std::optional<std::string> {
        CVelmoraPackFile file(m_files);
        file.SetBaseDirectory(base);
        if (file.Open(path)) return std::nullopt;
        // A copy reopens in the same folder.
        std::string data, copied;
        if (file.Clone(true)->ReadAll(copied) || file.ReadAll(data) || copied != data) return "clone differs";
        return data;
    };
    const std::string save = m_dir / "save";
    // slot.txt lives under save, so without a base it misses. With base save, loose files and
    // sub-archives come from there, while main.txt still comes from the root archive and game.txt
    // at the game root is no longer seen.
    EXPECT_FALSE(Read("slot.txt").has_value());
    EXPECT_EQ(read("slot.txt", save), "saved");
    EXPECT_EQ(read("voice\\x.ogg", save), "x");
    EXPECT_EQ(read("main.txt", save), "main");
    EXPECT_FALSE(read("game.txt", save).has_value());
    // This miss at the game root is remembered, yet the next lookup under save still finds
    // save/voice.pfs.
    EXPECT_FALSE(Read("voice\\x.ogg").has_value());
    EXPECT_EQ(read("voice\\x.ogg", save), "x");
    EXPECT_EQ(Read("game.txt"), "game");
}

TEST_F(CPackTest, ArchivesAppendedToExecutables) {
    // The literal is split because "\x7FELF" would read as the single hex escape \x7FE; the
    // explicit length 4 keeps the first byte as 0x7F.
    const std::string elf = std::string(
                                "\x7F"
                                "ELF",
                                4) +
                            Binary(3001, 9);
    // A 64-byte MZ header, all zero after the signature, so the field at offset 28 is zero in this
    // executable.
    std::string mz = "MZ" + std::string(62, '\0') + Binary(100, 3);
    m_dir.Write("elf", elf);
    m_dir.Write("mz", mz);
    for (int version : {0, 8}) {
        for (const std::string exe : {"elf", "mz"}) {
            SCOPED_TRACE(exe + " " + std::to_string(version));
            m_files->ClearCaches();
            // The archive is written after a copy of the executable's bytes into the file game,
            // which has no .pfs extension and is then made the main pack.
            WriteArchive(m_dir / "game", version, kGameFiles, m_dir / exe);
            m_files->SetMainPackPath(m_dir / "game");
            for (const auto& [name, data] : kGameFiles) EXPECT_EQ(Read(name), data) << name;
        }
    }

    // An MZ executable may instead name the base at offset 28; version-0
    // offsets count from there.
    WriteArchive(m_dir / "plain.pfs", 0, {{"a", "appended"}});
    std::string archive = test::ReadFile(m_dir / "plain.pfs");
    std::string exe = mz;
    // Offset 28 receives mz.size(), which is 164 (2 + 62 + 100) and is the byte where the appended
    // archive starts. The version-0 offsets written for plain.pfs, counted from its own start,
    // therefore land on the right bytes.
    std::memcpy(exe.data() + 28, U32(uint32_t(mz.size())).data(), 4);
    m_dir.Write("mz28", exe + archive);
    m_files->SetMainPackPath(m_dir / "mz28");
    m_files->ClearCaches();
    EXPECT_EQ(Read("a"), "appended");
}

TEST_F(CPackTest, HandBuiltVersionZeroArchive) {
    // Written byte by byte as any writer of the format would: names padded
    // with garbage after their terminator, offsets from the archive start.
    std::string table, data = "firstsecond!";
    auto entry = [&](const std::string& name, uint32_t offset, uint32_t size) {
        std::string field = name + '\0' + std::string(259 - name.size(), 'Z');
        table += field + U32(offset) + U32(size);
    };
    // The header is "pf0" plus a 4-byte count, 7 bytes. Each entry is a 260-byte name field (name,
    // NUL and padding) plus an offset and a size, 268 bytes. Data therefore starts at 7 + 536 =
    // 543: first sits at 543 for 5 bytes and second at 548 for 7.
    const uint32_t dataStart = 7 + 2 * 268;
    entry("dir\\first.txt", dataStart, 5);
    entry("second.txt", dataStart + 5, 7);
    m_dir.Write("root.pfs", "pf0" + U32(2) + table + data);
    EXPECT_EQ(Read("dir/first.txt"), "first");
    EXPECT_EQ(Read("second.txt"), "second!");
}

TEST_F(CPackTest, DescramblingWrapsTheKeyPastByteNineteen) {
    const std::string plain = Binary(64, 5);
    // Version 8 scrambles the data but not the index.
    WriteArchive(m_dir / "root.pfs", 8, {{"k.bin", plain}});
    CVelmoraPackFile file(m_files), raw(m_files);
    raw.SetRaw(1);
    ASSERT_FALSE(file.Open("k.bin") || raw.Open("k.bin"));
    char start[20], got[10], stored[10];
    ASSERT_EQ(raw.Read(start, 20), 20u);
    // Seeking both files to 15 checks that, after a seek, descrambling takes the key byte from the
    // position within the entry rather than restarting where reading began.
    ASSERT_EQ(file.Seek(15, 0), 0);
    ASSERT_EQ(raw.Seek(15, 0), 0);
    ASSERT_EQ(file.Read(got, 10), 10u);
    ASSERT_EQ(raw.Read(stored, 10), 10u);
    EXPECT_EQ(std::string(got, 10), plain.substr(15, 10));
    // Key bytes 15-19, then 0-4 again.
    for (int i = 0; i < 10; ++i) {
        // Stored XOR plain gives the key byte at each position. The first 20 raw bytes give key
        // bytes 0 to 19, and positions 20 to 24 must reuse bytes 0 to 4.
        uint8_t key = uint8_t(stored[i] ^ got[i]);
        uint8_t expected = uint8_t(start[(15 + i) % 20] ^ plain[(15 + i) % 20]);
        EXPECT_EQ(key, expected) << i;
    }
}

TEST_F(CPackTest, SeekingAndReadingStayInsideTheEntry) {
    WriteArchive(m_dir / "root.pfs", 9, {{"a", "0123456789"}, {"b", "ABCDEFGHIJ"}});
    CVelmoraPackFile file(m_files);
    ASSERT_FALSE(file.Open("a"));
    char buffer[32];
    // Whence 0, 1 and 2 count from the start, the current position and the end. From 4, +100 would
    // reach 104 and -5 would reach -1, both outside the 10 bytes, so Seek still returns 0 but Tell
    // stays at 4; +2 then reaches 6.
    EXPECT_EQ(file.Seek(4, 0), 0);
    EXPECT_EQ(file.Tell(), 4);
    EXPECT_EQ(file.Seek(100, 1), 0);  // outside: nothing moves
    EXPECT_EQ(file.Tell(), 4);
    EXPECT_EQ(file.Seek(-5, 1), 0);
    EXPECT_EQ(file.Tell(), 4);
    EXPECT_EQ(file.Seek(2, 1), 0);
    EXPECT_EQ(file.Tell(), 6);
    EXPECT_EQ(file.Read(buffer, sizeof(buffer)), 4u);  // never into the next entry
    EXPECT_EQ(std::string(buffer, 4), "6789");
    EXPECT_EQ(file.Read(buffer, sizeof(buffer)), 0u);
    // From the end, 10 - 3 = 7, which leaves "789" to read.
    EXPECT_EQ(file.Seek(-3, 2), 0);
    EXPECT_EQ(file.Read(buffer, 3), 3u);
    EXPECT_EQ(std::string(buffer, 3), "789");
    // An absolute seek past the end leaves the entry: nothing can be read.
    EXPECT_EQ(file.Seek(11, 0), 0);
    // Unlike the relative seeks above, which left the position alone, this absolute seek takes
    // effect, and Tell reports -1.
    EXPECT_EQ(file.Tell(), -1);
    EXPECT_EQ(file.Read(buffer, 1), 0u);

    // A clone with content keeps the dynamic type and the position, while Clone(false) gives an
    // unopened file of the same type.
    auto copy = file.Clone(true);
    EXPECT_TRUE(std::dynamic_pointer_cast<CVelmoraPackFile>(copy));
    file.Seek(2, 0);
    copy = file.Clone(true);
    EXPECT_EQ(copy->Tell(), 2);
    EXPECT_EQ(copy->Read(buffer, 3), 3u);
    EXPECT_EQ(std::string(buffer, 3), "234");
    auto empty = file.Clone(false);
    EXPECT_TRUE(std::dynamic_pointer_cast<CVelmoraPackFile>(empty));
    EXPECT_EQ(empty->Tell(), -1);

    // After Close every call fails: Seek, Tell, GetSize and a second Close return -1, Read returns
    // 0, and the archive path is empty.
    EXPECT_EQ(file.Close(), 0);
    EXPECT_EQ(file.Read(buffer, 1), 0u);
    EXPECT_EQ(file.Seek(0, 0), -1);
    EXPECT_EQ(file.Tell(), -1);
    EXPECT_EQ(file.GetSize(), -1);
    EXPECT_EQ(file.Close(), -1);
    EXPECT_EQ(file.GetArchivePath(), "");
}

TEST_F(CPackTest, PathAliases) {
    m_dir.Write("saves/a.dat", "save a");
    WriteArchive(m_dir / "root.pfs", 6, {{"packed\\b.dat", "b"}});
    // An alias maps :name to a folder. Here save points to an absolute loose folder and p to a
    // relative path that resolves inside the archive, and either separator may follow the name.
    m_files->SetPathAlias("save", m_dir / "saves");
    m_files->SetPathAlias("p", "packed");
    EXPECT_EQ(Read(":save/a.dat"), "save a");
    EXPECT_EQ(Read(":save\\a.dat"), "save a");
    EXPECT_EQ(Read(":p/b.dat"), "b");
    // An empty alias name, a bare colon and an unknown name all miss.
    EXPECT_FALSE(Read(":/a.dat").has_value());
    EXPECT_FALSE(Read(":").has_value());
    EXPECT_FALSE(Read(":other/a.dat").has_value());
    m_files->RemovePathAlias("save");
    EXPECT_FALSE(Read(":save/a.dat").has_value());
}

// Two games in one process: each file system has its own root, main
// archive, aliases and caches, whatever the working directory is.
TEST_F(CPackTest, FileSystemsKeepTheirGamesApart) {
    test::CTempDir other;
    WriteArchive(m_dir / "root.pfs", 6, {{"a.txt", "first"}});
    WriteArchive(other / "root.pfs", 6, {{"a.txt", "second"}});
    m_dir.Write("only/first.txt", "loose first");
    // A second file system with its own root and the Shift_JIS charset; the working directory
    // plays no part in either lookup.
    auto second = std::make_shared<CFileSystem>(CHARSET_SJIS, other.Path());
    auto read = [](const std::shared_ptr<CFileSystem>& files,
                   const std::string& path) -> std::optional<std::string> {
        CVelmoraPackFile file(files);
        std::string data;
        if (file.Open(path) || file.ReadAll(data)) return std::nullopt;
        return data;
    };
    EXPECT_EQ(read(m_files, "a.txt"), "first");
    EXPECT_EQ(read(second, "a.txt"), "second");
    EXPECT_EQ(read(m_files, "only\\first.txt"), "loose first");
    EXPECT_FALSE(read(second, "only\\first.txt").has_value());
    m_files->SetPathAlias("o", "only");
    EXPECT_EQ(read(m_files, ":o\\first.txt"), "loose first");
    EXPECT_FALSE(read(second, ":o\\first.txt").has_value());
    // A miss remembered by one is no miss of the other.
    EXPECT_FALSE(read(m_files, "voice\\x.ogg").has_value());
    WriteArchive(other / "voice.pfs", 1, {{"x.ogg", "x"}});
    EXPECT_EQ(read(second, "voice\\x.ogg"), "x");
    EXPECT_EQ(CVelmoraPackFile(second).GetCharset(), CHARSET_SJIS);
    EXPECT_EQ(CVelmoraPackFile(m_files).GetCharset(), CHARSET_UTF8);
    // Archives() holds only the archives that this file system mounted.
    EXPECT_TRUE(m_files->Archives().count(m_dir / "root.pfs"));
    EXPECT_FALSE(m_files->Archives().count(other / "root.pfs"));
}

TEST_F(CPackTest, MalformedArchivesAreAbsentAndRetried) {
    std::string good;
    {
        WriteArchive(m_dir / "good.pfs", 6, {{"a", "aaaa"}, {"b", "bbbb"}});
        good = test::ReadFile(m_dir / "good.pfs");
    }
    // An immediately invoked lambda, so that v0 can be const.
    const std::string v0 = [&] {
        WriteArchive(m_dir / "v0.pfs", 0, {{"a", "aaaa"}});
        return test::ReadFile(m_dir / "v0.pfs");
    }();
    const std::string elf = std::string(
                                "\x7F"
                                "ELF",
                                4) +
                            "xxxx";
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"wrong magic", "pk6" + good.substr(3)},
        {"version not a digit", "pfx" + good.substr(3)},
        {"M without Z", "MX" + good},
        {"truncated header", "pf6" + U32(100).substr(0, 2)},
        {"index longer than the file", "pf6" + U32(0xFFFFFFF0) + good.substr(7)},
        {"truncated index", good.substr(0, 20)},
        {"index block garbage", "pf6" + U32(8) + std::string(8, '\xFF')},
        {"absurd entry count", "pf2" + U32(12) + U32(0) + U32(0x7FFFFFFF) + U32(0)},
        {"truncated version-0 table", v0.substr(0, 7 + 200)},
        {"absurd version-0 count", "pf0" + U32(0xFFFFFFFF) + std::string(300, 'a')},
        {"ELF trailer past the end", elf + U32(0x7FFFFFFF)},
        {"MZ base past the end", "MZ" + std::string(26, '\0') + U32(0x10000000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous round mounted the good root.pfs, so the caches are cleared to make this
        // round mount the malformed bytes.
        m_files->ClearCaches();
        m_dir.Write("root.pfs", c.bytes);
        CVelmoraPackFile file(m_files);
        // A malformed archive yields nullptr and no entries instead of a partial mount.
        EXPECT_EQ(file.GetArchive(m_dir / "root.pfs"), nullptr);
        EXPECT_FALSE(Read("a").has_value());
        // Not registered: a repaired file mounts on the next open.
        m_dir.Write("root.pfs", good);
        EXPECT_EQ(Read("a"), "aaaa");
    }
}

TEST_F(CPackTest, EntriesPastTheEndAreUnreadable) {
    // Cutting the last 10 bytes leaves a readable, while b, whose 1000 bytes reach past the new
    // end, fails outright instead of reading short.
    WriteArchive(m_dir / "root.pfs", 8, {{"a", "aaaa"}, {"b", std::string(1000, 'b')}});
    std::string bytes = test::ReadFile(m_dir / "root.pfs");
    m_dir.Write("root.pfs", bytes.substr(0, bytes.size() - 10));
    EXPECT_EQ(Read("a"), "aaaa");
    EXPECT_FALSE(Read("b").has_value());
}

TEST(FileName, SplitsAtTheLastSeparator) {
    const struct {
        std::string path;
        char separator;
        int charset;
        // "a.tar.gz" splits at the last dot only, and "dir.d\\noext" shows that a dot in the
        // directory is not an extension. With separator '\\', "a/b.txt" has no directory, because
        // '/' is then not a separator.
        const char *directory, *withSeparator, *base, *extension, *withoutExtension;
    } cases[] = {
        {"bg\\sub\\a.png", '\\', 2, "bg\\sub", "bg\\sub\\", "a", "png", "bg\\sub\\a"},
        {"a.tar.gz", '\\', 2, "", "", "a.tar", "gz", "a.tar"},
        {"dir.d\\noext", '\\', 2, "dir.d", "dir.d\\", "noext", "", "dir.d\\noext"},
        {"a/b.txt", '/', 2, "a", "a/", "b", "txt", "a/b"},
        {"a/b.txt", '\\', 2, "", "", "a/b", "txt", "a/b"},
        // Shift_JIS "ソ" is 0x83 0x5C: its trail byte is not a separator.
        {"d\\\x83\x5C.txt", '\\', 0, "d", "d\\", "\x83\x5C", "txt", "d\\\x83\x5C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        CFileName name(c.path, c.separator, c.charset);
        EXPECT_EQ(name.GetDirectory(), c.directory);
        EXPECT_EQ(name.GetDirectoryWithSeparator(), c.withSeparator);
        EXPECT_EQ(name.GetBaseName(), c.base);
        EXPECT_EQ(name.GetExtension(), c.extension);
        EXPECT_EQ(name.GetPathWithoutExtension(), c.withoutExtension);
    }
}

}  // namespace
}  // namespace velmora
