/*
 * Builds a pack archive in the format the reader parses. Entries are queued by AddFile or AddData;
 * Write then checks them, optionally copies an executable to prepend, writes the header and index,
 * and streams each entry's bytes behind it. The index is built twice, first to learn its size and
 * then with real offsets, and the data key is derived from the plain index before the index itself
 * is scrambled. Any failure stores a message in m_error and returns true.
 */
#include "files/pack_writer.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/serializer.h"
#include "files/native_file.h"
#include "files/pack_file.h"
#include "files/pack_key.h"

namespace velmora {

namespace {

// The reader's table entry: a 260-byte name field, then offset and size.
constexpr size_t kVersion0EntrySize = 268;
// 259 bytes leave room for a terminating NUL in the 260-byte field; the table is zero-filled, so
// that NUL is already there.
constexpr size_t kVersion0NameLimit = 259;
// Entries are copied and scrambled in 1 MiB chunks.
constexpr size_t kCopyChunk = 1 << 20;

// Closes the stream when the FilePtr goes, so every early return in Write releases its files.
struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Little-endian, the order the reader's LoadU32 expects.
void PutU32(uint8_t* p, uint32_t value) {
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
    p[2] = uint8_t(value >> 16);
    p[3] = uint8_t(value >> 24);
}

// True on a short write, like the other failure results here.
bool WriteU32(std::FILE* f, uint32_t value) {
    uint8_t b[4];
    PutU32(b, value);
    return std::fwrite(b, 1, 4, f) != 4;
}

}  // namespace

// The size is left to Write, which takes it from the source file's stat.
void CPackWriter::AddFile(const std::string& name, const std::string& sourcePath) {
    SEntry entry;
    entry.name = name;
    entry.sourcePath = sourcePath;
    entry.fromFile = true;
    m_entries.push_back(std::move(entry));
}

void CPackWriter::AddData(const std::string& name, std::string data) {
    SEntry entry;
    entry.name = name;
    entry.size = data.size();
    entry.data = std::move(data);
    m_entries.push_back(std::move(entry));
}

// Returns true, so return Fail(...) reports failure with its message in one step.
bool CPackWriter::Fail(std::string message) {
    m_error = std::move(message);
    return true;
}

bool CPackWriter::Write(const std::string& outputPath, const std::string& executable,
                        const ProgressFn& progress) {
    m_error.clear();
    if (m_version < 0 || m_version > 9) return Fail("the format version must be 0 to 9");

    uint64_t total = 0;
    for (auto& e : m_entries) {
        if (e.name.empty()) return Fail("an entry has an empty name");
        if (m_version == 0 && e.name.size() > kVersion0NameLimit)
            return Fail("name too long for version 0 (259 bytes at most): " + e.name);
        if (e.fromFile) {
            struct stat st;
            if (stat(e.sourcePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                return Fail("cannot read " + e.sourcePath);
            // This size goes into the index, and the copy loop later insists on reading exactly
            // this many bytes.
            e.size = uint64_t(st.st_size);
        }
        total += e.size;
    }

    // The executable comes first; the archive starts where it ends.
    FilePtr exe;
    uint64_t base = 0;
    // The executable's permission bits are applied to the output at the end; without an
    // executable, mode is not used.
    mode_t mode = 0644;
    if (!executable.empty()) {
        std::string why;
        exe.reset(OpenNativeRegular(executable, why));
        struct stat st;
        if (!exe || fstat(fileno(exe.get()), &st) != 0 || !S_ISREG(st.st_mode))
            return Fail("cannot read the executable " + executable);
        // The archive base is the executable's length, which the reader finds again in the 4-byte
        // trailer.
        base = uint64_t(st.st_size);
        mode = st.st_mode & 07777;
        uint8_t head[32] = {};
        size_t got = std::fread(head, 1, sizeof(head), exe.get());
        bool elf = got >= 4 && std::memcmp(head,
                                           "\x7F"
                                           "ELF",
                                           4) == 0;
        // An MZ executable with a value at offset 28 would be read from there
        // instead of from the trailer.
        bool mz = got >= 32 && head[0] == 'M' && head[1] == 'Z' && std::memcmp(head + 28, "\0\0\0\0", 4) == 0;
        if (!elf && !mz) return Fail(executable + " is not an executable an archive can be appended to");
        // Back to the start, since the 32 bytes just checked must be copied too.
        std::rewind(exe.get());
    }

    // The index block (or version-0 table) does not change size with the
    // offsets it holds, so it is built once to learn its size and again
    // with the real offsets.
    const int layout = m_version <= 5 ? CSerializer::LAYOUT_1 : CSerializer::LAYOUT_0;
    // dataStart is the absolute offset where entry data begins; version 0 stores offsets relative
    // to base, the other versions absolute ones. With no executable and two entries of 10 and 5
    // bytes in version 0, the table is 536 bytes, data starts at 543 and the offsets are 543 and
    // 553.
    auto buildIndex = [&](uint64_t dataStart) {
        std::vector<uint8_t> block;
        if (m_version == 0) {
            block.assign(m_entries.size() * kVersion0EntrySize, 0);
            uint64_t offset = dataStart - base;
            for (size_t i = 0; i < m_entries.size(); ++i) {
                uint8_t* p = block.data() + i * kVersion0EntrySize;
                std::memcpy(p, m_entries[i].name.data(), m_entries[i].name.size());
                PutU32(p + 260, uint32_t(offset));
                PutU32(p + 264, uint32_t(m_entries[i].size));
                offset += m_entries[i].size;
            }
            return block;
        }
        CSerializer writer(layout);
        writer.WriteU32(uint32_t(m_entries.size()));
        uint64_t offset = dataStart;
        for (const auto& e : m_entries) {
            writer.WriteString(e.name);
            if (m_version == 1) {
                writer.WriteU32(uint32_t(offset));
                writer.WriteU32(uint32_t(e.size));
            } else {
                // The archive string is written empty; the reader replaces it with the archive's
                // own path.
                writer.WriteObject(0,
                                   CPackFile::CFileInfo(std::string(), uint32_t(offset), uint32_t(e.size)));
            }
            offset += e.size;
        }
        CMemory data = writer.Finish();
        return std::vector<uint8_t>(data.Data(), data.Data() + data.Size());
    };
    // The first pass uses a placeholder start, since only the size counts.
    const size_t indexSize = buildIndex(base + 7).size();
    const uint64_t dataStart = base + 7 + indexSize;
    // Offsets and sizes are 32-bit, and so is the trailer of an appended archive.
    if (dataStart + total > UINT32_MAX) return Fail("the archive would be larger than 4 GiB");
    std::vector<uint8_t> index = buildIndex(dataStart);

    const bool scrambleData = m_version == 4 || m_version == 5 || m_version == 8 || m_version == 9;
    std::array<uint8_t, 20> key{};
    // The key is hashed over the plain index, before the index key is applied, the order the
    // reader undoes.
    if (scrambleData) key = CPackFile::ComputeDataKey(index);
    if (m_version == 3 || m_version == 5 || m_version == 7 || m_version == 9)
        for (size_t i = 0; i < index.size(); ++i) index[i] ^= kPackIndexKey[i % kPackIndexKey.size()];

    // An earlier archive stays in place until the new one is complete, so a
    // failed write loses nothing, and an input that is the output itself
    // (--append-to the same file) is read as it was.
    CReplacingFile output;
    std::string why;
    if (output.Open(outputPath, why)) return Fail("cannot write " + outputPath + " (" + why + ")");
    std::FILE* out = output.Handle();
    auto writeFailed = [&] { return Fail("cannot write " + outputPath + " (" + std::strerror(errno) + ")"); };
    std::vector<uint8_t> buffer(kCopyChunk);
    if (exe) {
        size_t n;
        while ((n = std::fread(buffer.data(), 1, buffer.size(), exe.get())) > 0)
            if (std::fwrite(buffer.data(), 1, n, out) != n) return writeFailed();
        if (std::ferror(exe.get())) return Fail("cannot read the executable " + executable);
    }
    // Header: pf and the version digit, then the entry count for version 0 or the index length for
    // the later versions.
    const char magic[3] = {'p', 'f', char('0' + m_version)};
    if (std::fwrite(magic, 1, 3, out) != 3 ||
        WriteU32(out, m_version == 0 ? uint32_t(m_entries.size()) : uint32_t(index.size())) ||
        std::fwrite(index.data(), 1, index.size(), out) != index.size())
        return writeFailed();

    uint64_t done = 0;
    for (const auto& e : m_entries) {
        FilePtr source;
        if (e.fromFile) {
            std::string why;
            source.reset(OpenNativeRegular(e.sourcePath, why));
            if (!source) return Fail("cannot read " + e.sourcePath + " (" + why + ")");
        }
        // Both kinds of source go through the same buffer chunk by chunk, and position counts from
        // the entry's start.
        for (uint64_t position = 0; position < e.size;) {
            size_t n = size_t(std::min<uint64_t>(buffer.size(), e.size - position));
            if (source) {
                // A short read without a stream error means the file shrank after it was measured.
                if (std::fread(buffer.data(), 1, n, source.get()) != n)
                    return Fail(std::ferror(source.get())
                                    ? "cannot read " + e.sourcePath + " (" + std::strerror(errno) + ")"
                                    : e.sourcePath + " changed while it was being read");
            } else {
                std::memcpy(buffer.data(), e.data.data() + position, n);
            }
            if (scrambleData)
                for (size_t i = 0; i < n; ++i) buffer[i] ^= key[(position + i) % 20];
            if (std::fwrite(buffer.data(), 1, n, out) != n) return writeFailed();
            position += n;
            done += n;
            // Progress is reported after each chunk as bytes written against the total from the
            // checks.
            if (progress) progress(done, total);
        }
    }
    // The trailer holds the base of an appended archive; a standalone archive has none.
    if (exe && WriteU32(out, uint32_t(base))) return writeFailed();
    if (exe) fchmod(fileno(out), mode);
    if (output.Commit(why)) return Fail("cannot write " + outputPath + " (" + why + ")");
    return false;
}

}  // namespace velmora
