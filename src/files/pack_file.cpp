/*
 * Serves reads of files that live either loose on disk or as entries inside pack archives, behind
 * the CFile interface. MountArchive parses an archive header and index once per path, merges its
 * numbered patches into it and stores it in the file system's shared registry. Open searches loose
 * files, the main archive and archives named after leading path parts, and OpenInfo then positions
 * the inherited handle at the chosen entry. Read, Seek and Tell translate between positions inside
 * the entry and absolute positions in the archive file through m_position. Scrambled data is
 * descrambled either while copying from a memory mapping or after a handle read.
 */
#include "files/pack_file.h"

#include <sys/mman.h>
#include <algorithm>
#include <filesystem>

#include <boost/uuid/detail/sha1.hpp>
#include <cstdio>
#include <cstring>

#include "core/charset.h"
#include "core/native_path.h"
#include "files/file_system.h"
#include "files/loose_file_resolver.h"
#include "files/pack_key.h"

namespace velmora {

namespace {

// Version-0 table entry: a 260-byte name field, then the u32 offset at 260 and the u32 size at
// 264.
constexpr size_t kVersion0EntrySize = 268;
constexpr size_t kVersion0NameSize = 260;
// The data key repeated: 80 bytes from any of the 20 phases.
constexpr size_t kKeyStreamSize = 100;

// Little-endian: p[0] is the lowest byte, so the bytes 01 00 00 00 give 1.
uint32_t LoadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// dst = src XOR key, where key holds the repeated 20-byte key from the
// phase of src[0] on (at least 80 bytes). 80 bytes are five 16-byte vectors
// and four key periods, so the key stays in registers.
void XorCopy(uint8_t* dst, const uint8_t* src, size_t n, const uint8_t* key) {
    // Each pass XORs 80 bytes as five 16-byte vectors with the same five key vectors. Because 80
    // is a multiple of the 20-byte period, the key phase at i + 80 equals the phase at i, so k
    // never has to be rotated.
    typedef uint8_t V16 __attribute__((vector_size(16)));
    V16 k[5];
    std::memcpy(k, key, 80);
    size_t i = 0;
    for (; i + 80 <= n; i += 80) {
        V16 a0, a1, a2, a3, a4;
        std::memcpy(&a0, src + i, 16);
        std::memcpy(&a1, src + i + 16, 16);
        std::memcpy(&a2, src + i + 32, 16);
        std::memcpy(&a3, src + i + 48, 16);
        std::memcpy(&a4, src + i + 64, 16);
        a0 ^= k[0];
        a1 ^= k[1];
        a2 ^= k[2];
        a3 ^= k[3];
        a4 ^= k[4];
        std::memcpy(dst + i, &a0, 16);
        std::memcpy(dst + i + 16, &a1, 16);
        std::memcpy(dst + i + 32, &a2, 16);
        std::memcpy(dst + i + 48, &a3, 16);
        std::memcpy(dst + i + 64, &a4, 16);
    }
    // The tail indexes key by i mod 80, which keeps the phase right and stays inside the 80 bytes
    // the caller provides; a caller at phase 19 of a 100-byte stream reaches stream byte 98 at
    // most.
    for (; i < n; ++i) dst[i] = src[i] ^ key[i % 80];
}

// Reads a little-endian u32 at an absolute position; true on failure.
bool ReadU32At(CFile& file, int64_t position, uint32_t& value) {
    uint8_t b[4];
    // A negative position, such as fileSize - 4 on a file under 4 bytes, fails before any seek.
    if (position < 0 || file.Seek(position, 0) != 0 || file.Read(b, 4) != 4) return true;
    value = LoadU32(b);
    return false;
}

}  // namespace

// The digest comes as five 32-bit words, and each is split most significant byte first, so word 0
// fills out[0..3] with out[0] its top byte.
std::array<uint8_t, 20> CPackFile::ComputeDataKey(const std::vector<uint8_t>& data) {
    boost::uuids::detail::sha1 sha;
    sha.process_bytes(data.data(), data.size());
    boost::uuids::detail::sha1::digest_type digest;
    sha.get_digest(digest);
    std::array<uint8_t, 20> out;
    for (int i = 0; i < 5; ++i) {
        out[i * 4 + 0] = uint8_t(digest[i] >> 24);
        out[i * 4 + 1] = uint8_t(digest[i] >> 16);
        out[i * 4 + 2] = uint8_t(digest[i] >> 8);
        out[i * 4 + 3] = uint8_t(digest[i]);
    }
    return out;
}

namespace {

// Splits an engine path at '\' with the lead-byte rule.
std::vector<std::string> SplitPath(const std::string& path, int charset) {
    // Starts with one empty part, so there is always at least one: an empty path gives one empty
    // part, a\b gives a and b, and a trailing backslash leaves an empty last part.
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < path.size();) {
        size_t n = CharLengthAt(charset, path, i);
        // Only a one-byte character counts as a separator, so a backslash byte inside a multi-byte
        // character stays in the part.
        if (n == 1 && path[i] == '\\')
            parts.emplace_back();
        else
            parts.back().append(path, i, n);
        i += n;
    }
    return parts;
}

// Joins parts[begin, end) with backslashes; for data, sub, x.txt the range (0, 1) gives data and
// (1, 3) gives sub\x.txt. An empty range gives an empty string.
std::string JoinParts(const std::vector<std::string>& parts, size_t begin, size_t end) {
    std::string out;
    for (size_t i = begin; i < end; ++i) {
        if (i > begin) out += '\\';
        out += parts[i];
    }
    return out;
}

}  // namespace

// ---- CFileInfo

bool CPackFile::CFileInfo::Sync(CSerializer& serializer) {
    // Reading starts from an empty string; writing sends m_archive. Members change only after all
    // three fields synced, so a failed read leaves this object as it was, and true means failure.
    std::string archive = serializer.IsReading() ? std::string() : m_archive;
    uint32_t offset = m_offset, size = m_size;
    if (serializer.SyncString(0, archive) || serializer.SyncU32(0, offset) || serializer.SyncU32(0, size))
        return true;
    if (serializer.IsReading()) {
        m_archive = std::move(archive);
        m_offset = offset;
        m_size = size;
    }
    return false;
}

// ---- CArchive

const CPackFile::CFileInfo* CPackFile::CArchive::Find(std::string_view name) const {
    auto it = m_index.find(name);
    // The pointer is into m_entries, a deque, which keeps element addresses when entries are
    // appended, so it and the string_view keys of m_index stay valid as more entries are inserted.
    return it == m_index.end() ? nullptr : &m_entries[it->second].second;
}

void CPackFile::CArchive::Insert(std::string name, CFileInfo info) {
    // The index refers to the name inside the entry list, so the entry goes
    // in first; one hash lookup then tells whether it was new.
    m_entries.emplace_back(std::move(name), std::move(info));
    auto [it, inserted] = m_index.try_emplace(std::string_view(m_entries.back().first), m_entries.size() - 1);
    // A duplicate name keeps its first position and stored name and only takes the new location.
    // The temporary entry is then dropped, and since it is the last one, no other reference moves.
    if (!inserted) {
        m_entries[it->second].second = std::move(m_entries.back().second);
        m_entries.pop_back();
    }
}

// ---- CPackFile

CPackFile::CPackFile(std::shared_ptr<CFileSystem> files)
    : m_files(files ? std::move(files) : std::make_shared<CFileSystem>()) {
    // The charset comes from the file system, so paths are split and converted the same way it
    // does.
    m_charset = m_files->Charset();
}

CPackFile::~CPackFile() = default;

std::shared_ptr<CFile> CPackFile::Clone(bool copy) const {
    // The new file shares this one's file system, and with it the archive registry and caches.
    auto file = std::make_shared<CPackFile>(m_files);
    CloneInto(*file, copy);
    return file;
}

void CPackFile::CloneInto(CPackFile& file, bool copy) const {
    file.m_files = m_files;
    file.SetCharset(m_charset);
    file.m_base = m_base;
    // Without copy, or when nothing is open, the clone is a closed file with the same file system,
    // charset and base; the raw flag carries over only with copy.
    if (!copy || !IsOpen()) return;
    file.m_raw = m_raw;
    int64_t position = Tell();
    // An archive entry reopens from its recorded location without a new lookup; a loose file
    // reopens by path through CPackFile::Open itself, not a subclass override. The position
    // carries over only if the reopen succeeded.
    bool failed = m_archive ? file.OpenInfo(m_path, m_entry, m_archive) : file.CPackFile::Open(m_path);
    if (!failed && position >= 0) file.Seek(position, 0);
}

std::shared_ptr<CPackFile::CArchive> CPackFile::GetArchive(const std::string& archivePath) {
    return MountArchive(archivePath, false);
}

std::shared_ptr<CPackFile::CArchive> CPackFile::MountArchive(const std::string& archivePath, bool patch) {
    auto& archives = m_files->Archives();
    // Registered archives, patches included, are returned without touching the disk again.
    if (auto it = archives.find(archivePath); it != archives.end()) return it->second;

    CFile file;
    if (file.OpenNative(archivePath)) return nullptr;
    const int64_t fileSize = file.GetSize();

    uint8_t head[4] = {};
    size_t got = file.Read(head, 4);
    int64_t base = 0;
    if (got >= 1 && head[0] == 'M') {
        // Appended to a Windows executable: the base sits at offset 28, or in
        // the last 4 bytes when that is 0.
        if (got < 2 || head[1] != 'Z') return nullptr;
        uint32_t value = 0;
        if (ReadU32At(file, 28, value)) return nullptr;
        if (value == 0 && ReadU32At(file, fileSize - 4, value)) return nullptr;
        base = value;
    } else if (got == 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') {
        // Appended to an ELF executable: the base is in the last 4 bytes.
        uint32_t value = 0;
        if (ReadU32At(file, fileSize - 4, value)) return nullptr;
        base = value;
    }
    uint8_t magic[3] = {};
    // The header needs 7 bytes after base: 3 of magic and a u32 count. With fileSize 1000, base
    // 994 is refused and 993 is accepted.
    if (base > fileSize - 7 || file.Seek(base, 0) != 0 || file.Read(magic, 3) != 3) return nullptr;
    if (magic[0] != 'p' || magic[1] != 'f' || magic[2] < '0' || magic[2] > '9') return nullptr;
    // The digit after pf selects the format, 0 to 9.
    const int version = magic[2] - '0';
    uint32_t n = 0;
    if (ReadU32At(file, base + 3, n)) return nullptr;
    // The bytes after the 7-byte header, used to reject counts the file cannot hold.
    const uint64_t left = uint64_t(fileSize - (base + 7));

    auto archive = std::make_shared<CArchive>();
    archive->m_path = archivePath;
    archive->m_version = version;
    archive->m_fileSize = uint64_t(fileSize);

    if (version == 0) {
        // n entries of 268 bytes: name (NUL-terminated in 260), offset from
        // the base, size.
        if (n > left / kVersion0EntrySize) return nullptr;
        std::vector<uint8_t> table(size_t(n) * kVersion0EntrySize);
        if (!table.empty() && file.Read(table.data(), table.size()) != table.size()) return nullptr;
        archive->m_index.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* e = table.data() + size_t(i) * kVersion0EntrySize;
            // The name stops at its first NUL, or after all 260 bytes when there is none.
            size_t nameLength = strnlen(reinterpret_cast<const char*>(e), kVersion0NameSize);
            // An offset beyond 4 GiB cannot be read; it stays in the index
            // (so the archive tool can name it) but never opens.
            uint64_t offset = std::min<uint64_t>(uint64_t(base) + LoadU32(e + 260), UINT32_MAX);
            // Version-0 offsets are relative to base, so base is added here to make them absolute
            // like those of the other versions.
            archive->Insert(std::string(reinterpret_cast<const char*>(e), nameLength),
                            CFileInfo(archivePath, uint32_t(offset), LoadU32(e + 264)));
        }
    } else {
        // An index block of n bytes in the serializer's layout.
        if (n > left) return nullptr;
        std::vector<uint8_t> block(n);
        if (n && file.Read(block.data(), n) != n) return nullptr;
        // The index key is removed first, so the data key below is hashed over the plain block, as
        // the writer hashes it before scrambling.
        if (version == 3 || version == 5 || version == 7 || version == 9)
            for (size_t i = 0; i < block.size(); ++i) block[i] ^= kPackIndexKey[i % kPackIndexKey.size()];
        if (version == 4 || version == 5 || version == 8 || version == 9) {
            archive->m_scrambled = true;
            archive->m_key = ComputeDataKey(block);
            archive->m_keyStream.resize(kKeyStreamSize);
            for (size_t i = 0; i < archive->m_keyStream.size(); ++i)
                archive->m_keyStream[i] = archive->m_key[i % 20];
            // The whole file is mapped read-only; the mapping outlives file.Close below, and the
            // deleter unmaps it when the last holder of m_map lets go. A failed map only leaves
            // m_map empty, and Read then descrambles after reading through the handle.
            void* map = mmap(nullptr, size_t(fileSize), PROT_READ, MAP_SHARED, file.NativeDescriptor(), 0);
            if (map != MAP_FAILED) {
                const size_t length = size_t(fileSize);
                archive->m_map = std::shared_ptr<const uint8_t>(
                    static_cast<const uint8_t*>(map),
                    [length](const uint8_t* p) { munmap(const_cast<uint8_t*>(p), length); });
                archive->m_mapSize = uint64_t(fileSize);
            }
        }
        auto data = std::make_shared<std::vector<uint8_t>>(std::move(block));
        CSerializer reader(CMemory(data, data->data(), data->size()),
                           version <= 5 ? CSerializer::LAYOUT_1 : CSerializer::LAYOUT_0);
        uint32_t count = 0;
        // The smallest entry: an empty name, then two u32 (version 1) or an
        // object with an empty string and two u32.
        if (reader.ReadCount(count, version == 1 ? 12 : 20)) return nullptr;
        archive->m_index.reserve(count);
        CFileInfo info;
        std::string name;
        for (uint32_t i = 0; i < count; ++i) {
            if (reader.ReadString(name)) return nullptr;
            if (version == 1) {
                if (reader.ReadU32(info.m_offset) || reader.ReadU32(info.m_size)) return nullptr;
            } else if (reader.ReadObject(0, info)) {
                return nullptr;
            }
            archive->Insert(std::move(name), CFileInfo(archivePath, info.m_offset, info.m_size));
        }
    }
    file.Close();

    if (!patch) {
        char suffix[8];
        // All 1000 suffixes are tried, so a missing .001 does not stop .002 from loading. Patches
        // merge in ascending order, so a name present in several patches ends with the location
        // from the highest one.
        for (int i = 0; i < 1000; ++i) {
            std::snprintf(suffix, sizeof(suffix), ".%03d", i);
            // patch = true keeps a patch from looking for patches of its own; a mounted patch is
            // also registered under its own path.
            auto patchArchive = MountArchive(archivePath + suffix, true);
            if (!patchArchive) continue;
            for (const auto& [entryName, entryInfo] : patchArchive->m_entries)
                archive->Insert(entryName, entryInfo);
            archive->m_patches.push_back(std::move(patchArchive));
        }
    }
    // Registering only at the end means a malformed archive, which returned earlier, leaves
    // nothing behind and is parsed again on the next request.
    archives[archivePath] = archive;
    return archive;
}

bool CPackFile::ListArchive(const std::string& archivePath, std::vector<CArchive::SEntry>& list) {
    auto archive = GetArchive(archivePath);
    if (!archive) return true;
    list.assign(archive->m_entries.begin(), archive->m_entries.end());
    return false;
}

bool CPackFile::OpenInfo(const std::string& requestPath, const CFileInfo& info,
                         const std::shared_ptr<CArchive>& owner) {
    Close();
    // Entries merged in from a patch are read with the patch's own key.
    std::shared_ptr<CArchive> archive;
    // Entries merged from a patch name the patch file as their archive, so the match is searched
    // among owner's patches; an archive path that matches none fails the open.
    if (owner->m_path == info.m_archive) {
        archive = owner;
    } else {
        for (const auto& p : owner->m_patches)
            if (p->m_path == info.m_archive) archive = p;
    }
    if (!archive || OpenNativeHandle(info.m_archive)) return true;
    // The entry must lie inside the archive file; summing in 64 bits keeps offset plus size from
    // wrapping around 32 bits.
    if (uint64_t(info.m_offset) + info.m_size > uint64_t(HandleSize()) ||
        CFile::Seek(info.m_offset, 0) != 0) {
        CloseHandle();
        return true;
    }
    // m_position is absolute in the archive file; Tell subtracts m_entry.m_offset to report the
    // position inside the entry.
    m_entry = info;
    m_archive = std::move(archive);
    m_path = requestPath;
    m_position = info.m_offset;
    return false;
}

bool CPackFile::OpenEntry(const std::shared_ptr<CArchive>& archive, const std::string& name) {
    Close();
    const CFileInfo* info = archive ? archive->Find(name) : nullptr;
    // A null archive or an unknown name fails with true; the path recorded for the file is the
    // entry name.
    return !info || OpenInfo(name, *info, archive);
}

std::string CPackFile::InBase(const std::string& native) const {
    if (m_base.empty()) return m_files->InGameRoot(native);
    return (std::filesystem::path(m_base) / native).string();
}

bool CPackFile::Open(const std::string& path) {
    Close();
    // The normalized path is the key for every archive lookup and for the missing-path cache.
    const std::string normal = NormalizeSeparators(path, m_charset);

    // A loose file overrides every archive, found as the file systems that
    // games are written on find it: by characters, whatever their case.
    auto openedLoose = [&] {
        // A loose file is its own entry with offset 0, an empty archive path and no m_archive, so
        // Read never descrambles it; a length above 4 GiB is clamped to UINT32_MAX.
        m_path = normal;
        m_entry = CFileInfo(std::string(), 0, uint32_t(std::min<int64_t>(HandleSize(), UINT32_MAX)));
        m_position = 0;
        return false;
    };
    const std::string relative = ToNativePath(normal, m_charset);
    const std::string native = InBase(relative);
    // The exact path is tried first; only when it does not open is the resolver asked.
    if (!OpenNativeHandle(native)) return openedLoose();
    // Below the game root the lookup takes the path as the game spelled it,
    // so that what it logs names the file so.
    const std::string lookup = m_base.empty() ? relative : native;
    std::string found;
    CLooseFileResolver& loose = m_files->LooseFiles();
    // found != lookup skips reopening the path that has just failed.
    if (loose.Resolve(lookup, found) != CLooseFileResolver::MATCH_NONE && found != lookup) {
        if (!OpenNativeHandle(m_files->InGameRoot(found))) return openedLoose();
        // A listing that no longer tells the truth (the file went or was renamed).
        if (loose.Resolve(lookup, found, true) != CLooseFileResolver::MATCH_NONE && found != lookup &&
            !OpenNativeHandle(m_files->InGameRoot(found)))
            return openedLoose();
    }

    if (auto main = GetArchive(m_files->InGameRoot(m_files->MainPackPath()))) {
        if (const CFileInfo* info = main->Find(normal)) return OpenInfo(normal, *info, main);
    }

    const std::vector<std::string> parts = SplitPath(normal, m_charset);
    // The prefix search needs a folder part and a name part, so a single-part path that got this
    // far fails.
    if (parts.size() < 2) return true;
    auto& archives = m_files->Archives();
    auto& missing = m_files->MissingPaths();
    // A path missing under one base may be there under another.
    const std::string missingKey = m_base.empty() ? normal : m_base + '\0' + normal;
    // Loose files and the main archive are checked before this cache, so a loose file that appears
    // after a failed open is still found.
    if (missing.count(missingKey)) return true;

    // Archives named after a leading part of the path: first those already
    // mounted, then mounting them, shortest prefix first.
    for (int pass = 0; pass < 2; ++pass) {
        // For data\sub\x.txt, k = 1 tries the archive for data (or data.pfs) with sub\x.txt, then
        // k = 2 tries the one for data\sub with x.txt. Pass 0 only consults the registry, so an
        // archive already mounted at any depth wins before anything is mounted from disk.
        for (size_t k = 1; k < parts.size(); ++k) {
            const std::string prefix = InBase(ToNativePath(JoinParts(parts, 0, k), m_charset));
            std::shared_ptr<CArchive> archive;
            if (pass == 0) {
                auto it = archives.find(prefix);
                if (it == archives.end()) it = archives.find(prefix + ".pfs");
                if (it != archives.end()) archive = it->second;
            } else {
                archive = GetArchive(prefix);
                if (!archive) archive = GetArchive(prefix + ".pfs");
            }
            if (!archive) continue;
            if (const CFileInfo* info = archive->Find(JoinParts(parts, k, parts.size())))
                return OpenInfo(normal, *info, archive);
        }
    }
    // Recorded only after both passes fail; later opens of the same path under the same base stop
    // at the cache check.
    missing.insert(missingKey);
    return true;
}

size_t CPackFile::Read(void* buffer, size_t count) {
    const int64_t position = Tell();
    if (position < 0) return 0;
    // Reads stop at the end of the entry: with size 100, position 90 and count 50, count becomes
    // 10.
    count = size_t(std::min<uint64_t>(count, uint64_t(m_entry.m_size) - uint64_t(position)));
    if (count == 0) return 0;
    // Raw mode and loose files return the stored bytes unchanged.
    const bool descramble = m_archive && m_archive->m_scrambled && !m_raw;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    const uint64_t start = uint64_t(m_entry.m_offset) + uint64_t(position);
    // Byte i of the entry is XORed with key byte i mod 20.
    const uint8_t* key = descramble ? m_archive->m_keyStream.data() + size_t(position) % 20 : nullptr;
    // The mapped path copies and descrambles in one pass without moving the handle, so it flags
    // the handle as behind m_position.
    if (descramble && m_archive->m_map && start + count <= m_archive->m_mapSize) {
        XorCopy(out, m_archive->m_map.get() + start, count, key);
        m_position += int64_t(count);
        m_handleBehind = true;
        return count;
    }
    // A handle left behind by mapped reads seeks to m_position first, or the read would come from
    // where the handle last stopped.
    if (m_handleBehind) {
        if (CFile::Seek(m_position, 0) != 0) return 0;
        m_handleBehind = false;
    }
    const size_t got = CFile::Read(buffer, count);
    m_position += int64_t(got);
    // Only the bytes actually read are descrambled, in place.
    if (descramble) XorCopy(out, out, got, key);
    return got;
}

int CPackFile::Seek(int64_t offset, int origin) {
    if (!IsOpen()) return -1;
    const int64_t start = m_entry.m_offset;
    const int64_t end = start + int64_t(m_entry.m_size);
    int64_t target;
    // Origin 1 is relative to the current position, 2 to the entry's end, anything else to its
    // start. Only the relative case is range-checked; absolute and end targets outside the entry
    // are taken, and Tell then returns -1.
    if (origin == 1) {
        target = m_position + offset;
        if (target < start || target > end) return 0;
    } else {
        target = (origin == 2 ? end : start) + offset;
    }
    // The handle moves to the absolute target, so it is no longer behind.
    if (CFile::Seek(target, 0) != 0) return -1;
    m_position = target;
    m_handleBehind = false;
    return 0;
}

int64_t CPackFile::Tell() const {
    if (!IsOpen()) return -1;
    int64_t position = m_position - int64_t(m_entry.m_offset);
    return position < 0 || position > int64_t(m_entry.m_size) ? -1 : position;
}

int64_t CPackFile::GetSize() const {
    return IsOpen() ? int64_t(m_entry.m_size) : -1;
}

int CPackFile::Close() {
    // Resetting m_archive drops this file's hold on the archive and its mapping; the zeroed entry
    // makes a later GetArchivePath empty.
    int result = CFile::Close();
    m_entry = CFileInfo();
    m_archive.reset();
    m_position = 0;
    m_handleBehind = false;
    return result;
}

}  // namespace velmora
