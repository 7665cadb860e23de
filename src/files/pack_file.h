// Files served from pack archives (*.pfs) as well as from disk.
//
// An archive starts with "pf" and a format digit 0-9, possibly after an
// executable it is appended to. Versions 1-9 keep their index in a serializer
// block (layout 1 for 1-5, layout 0 for 6-9); 3, 5, 7 and 9 scramble that
// block with kPackIndexKey; 4, 5, 8 and 9 also scramble the data with the
// SHA-1 of the plain index block. Archives are mounted once per path into the
// registry of the file system the file belongs to, together with their
// numbered patches.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/serializer.h"
#include "files/file.h"

namespace velmora {

class CFileSystem;

class CPackFile : public CFile {
public:
    // Where an entry's bytes are: archive path, absolute offset and size.
    // For a loose file: empty archive path, offset 0, the file's length.
    // Archive paths are system paths ('/', UTF-8), as the main archive's path
    // comes from the system; names inside archives are engine paths.
    class CFileInfo : public ISyncable {
    public:
        CFileInfo() = default;
        CFileInfo(std::string archive, uint32_t offset, uint32_t size)
            : m_archive(std::move(archive)), m_offset(offset), m_size(size) {}

        // Serialized form: string, u32, u32, in sequence.
        bool Sync(CSerializer& serializer) override;

        std::string m_archive;
        uint32_t m_offset = 0;
        uint32_t m_size = 0;
    };

    // One mounted archive with its index (patch entries merged in).
    class CArchive {
    public:
        using SEntry = std::pair<std::string, CFileInfo>;

        CArchive() = default;
        // The index refers to the names it holds.
        CArchive(const CArchive&) = delete;
        CArchive& operator=(const CArchive&) = delete;

        const std::string& GetPath() const { return m_path; }
        int GetVersion() const { return m_version; }
        bool IsScrambled() const { return m_scrambled; }
        const std::array<uint8_t, 20>& GetKey() const { return m_key; }
        // Length of the archive file.
        uint64_t GetFileSize() const { return m_fileSize; }
        // The entry of an exact name, or nullptr.
        const CFileInfo* Find(std::string_view name) const;
        // Every entry in index order (names from patches that are new to the
        // archive come after the archive's own, in patch order).
        const std::deque<SEntry>& GetEntries() const { return m_entries; }
        // Inserts or replaces an entry.
        void Insert(std::string name, CFileInfo info);

    private:
        friend class CPackFile;

        std::string m_path;
        int m_version = 0;
        bool m_scrambled = false;
        std::array<uint8_t, 20> m_key{};
        uint64_t m_fileSize = 0;
        std::deque<SEntry> m_entries;
        std::unordered_map<std::string_view, size_t> m_index;
        // The mounted patches, so entries from them find their own key.
        std::vector<std::shared_ptr<CArchive>> m_patches;
        // The data key repeated, so descrambling runs without a modulo.
        std::vector<uint8_t> m_keyStream;
        // Scrambled archives are also mapped, so reading descrambles while it
        // copies instead of in a second pass.
        std::shared_ptr<const uint8_t> m_map;
        uint64_t m_mapSize = 0;
    };

    // Opens within files (its charset, game root, main archive and caches);
    // none: a file system of its own, UTF-8, relative to the working directory.
    explicit CPackFile(std::shared_ptr<CFileSystem> files = nullptr);
    ~CPackFile() override;

    std::shared_ptr<CFile> Clone(bool copy) const override;
    // Loose file, then the main archive with its patches, then archives named
    // after leading parts of the path (with and without ".pfs").
    bool Open(const std::string& path) override;
    size_t Read(void* buffer, size_t count) override;
    // Relative to the entry. A relative seek outside the entry does nothing.
    int Seek(int64_t offset, int origin) override;
    // Position inside the entry; -1 when closed or outside the entry.
    int64_t Tell() const override;
    int64_t GetSize() const override;
    int Close() override;

    // Archive holding the open entry; empty for a loose file.
    virtual std::string GetArchivePath() const { return m_entry.m_archive; }
    // Mounts the archive (with its patches) and copies its index in index
    // order. Returns true when it does not mount.
    virtual bool ListArchive(const std::string& archivePath, std::vector<CArchive::SEntry>& list);
    // Set: Read returns the stored bytes without descrambling.
    virtual void SetRaw(int raw) { m_raw = raw; }
    // A system folder where relative paths start (loose files and archives
    // named after leading parts of the path) in place of the game root;
    // the main archive is searched as before.
    void SetBaseDirectory(std::string directory) { m_base = std::move(directory); }
    // The registered archive of that path, else parses it (and, unless
    // patch is set, merges its patches "%s.%03d" 000-999) and registers it.
    // nullptr when it is missing or malformed; nothing is registered then.
    virtual std::shared_ptr<CArchive> MountArchive(const std::string& archivePath, bool patch);
    virtual std::shared_ptr<CArchive> GetArchive(const std::string& archivePath);

    // Opens one entry of a mounted archive by its exact name, bypassing the
    // lookup order (the archive tool reads every entry this way).
    bool OpenEntry(const std::shared_ptr<CArchive>& archive, const std::string& name);
    const CFileInfo& GetEntry() const { return m_entry; }
    const std::shared_ptr<CArchive>& GetOpenArchive() const { return m_archive; }

    // The data key of a scrambled archive: the SHA-1 digest of its plain
    // index block, in big-endian byte order.
    static std::array<uint8_t, 20> ComputeDataKey(const std::vector<uint8_t>& indexBlock);

    const std::shared_ptr<CFileSystem>& Files() const { return m_files; }

protected:
    bool OpenInfo(const std::string& requestPath, const CFileInfo& info,
                  const std::shared_ptr<CArchive>& owner);
    // A relative system path placed in the base folder, else the game root.
    std::string InBase(const std::string& native) const;
    // Clone of this file's state into a new object of the caller's class.
    void CloneInto(CPackFile& file, bool copy) const;

    std::shared_ptr<CFileSystem> m_files;
    CFileInfo m_entry;
    std::shared_ptr<CArchive> m_archive;
    int m_raw = 0;
    std::string m_base;
    // The read position in the archive file, kept here so reads from a
    // mapping need no system calls; the handle catches up before it reads.
    int64_t m_position = 0;
    bool m_handleBehind = false;
};

}  // namespace velmora
