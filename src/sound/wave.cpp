/*
 * Parses a RIFF WAVE file's chunk list to find its format and its sample data, then streams
 * integer PCM straight from the file as the sound plays. OpenOwn walks the chunks from offset 12.
 * It takes the first fmt chunk and then the first data chunk after it, leaves the file positioned
 * at the data start and keeps it in m_file. ReadOwn and RewindOwn then read and seek that file,
 * tracking m_position against m_dataBytes so reading stops at the end of the data chunk. ReadOwn
 * relies on the file position being left where the last read or seek put it. CWaveLoader opens a
 * fresh CWave for each file and hands back its problem text when opening fails.
 */
#include "sound/wave.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "files/file.h"

namespace velmora {

namespace {

// Builds a little-endian unsigned value from bytes bytes (1 to 4), starting with the last byte;
// e.g. the bytes 0x44, 0xAC give 0xAC44 = 44100.
uint32_t Le(const uint8_t* p, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
    return value;
}

// Reads exactly count bytes at offset; true on failure.
bool ReadAt(CFile& file, int64_t offset, uint8_t* out, size_t count) {
    // A short read counts as failure, so callers never parse a partly filled buffer.
    return file.Seek(offset, 0) != 0 || file.Read(out, count) != count;
}

}  // namespace

bool CWave::OpenOwn(std::shared_ptr<CFile> file) {
    // Dropped first, so after a failed open ReadOwn finds no file and returns -1.
    m_file.reset();
    const int64_t size = file->GetSize();
    uint8_t riff[12];
    // Bytes 4 to 7 of the 12-byte header are not checked.
    if (size < 12 || ReadAt(*file, 0, riff, sizeof(riff)) || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0)
        return Fail("not a RIFF WAVE file");
    bool haveFormat = false;
    int64_t position = 12;
    for (;;) {
        uint8_t header[8];
        // Running out of chunks is an error either way; the message tells whether the format had
        // been seen.
        if (position + 8 > size || ReadAt(*file, position, header, sizeof(header)))
            return Fail(haveFormat ? "no data chunk" : "the file ends before its format chunk");
        // The length is unsigned and added in 64 bits, so a length near 4 GiB cannot wrap end.
        const uint32_t chunkBytes = Le(header + 4, 4);
        const int64_t body = position + 8;
        const int64_t end = body + chunkBytes;
        // Chunks are padded to an even length.
        const int64_t next = end + (chunkBytes & 1);
        // Only the first fmt chunk counts. A later fmt chunk, or a data chunk before the format,
        // falls through to the skip at the bottom like any unknown chunk.
        if (!haveFormat && std::memcmp(header, "fmt ", 4) == 0) {
            uint8_t format[16];
            // Only the first 16 bytes are used; a longer format chunk is accepted and its extra
            // bytes are skipped.
            if (chunkBytes < sizeof(format))
                return Fail("format chunk of " + std::to_string(chunkBytes) + " bytes");
            if (end > size || ReadAt(*file, body, format, sizeof(format)))
                return Fail("the format chunk runs past the end of the file");
            // The tag, channels, rate, byte rate, block align and bits sit at offsets 0, 2, 4, 8,
            // 12 and 14.
            const uint32_t tag = Le(format, 2);
            const uint32_t channels = Le(format + 2, 2);
            const uint32_t rate = Le(format + 4, 4);
            const uint32_t bytesPerSecond = Le(format + 8, 4);
            const uint32_t blockAlign = Le(format + 12, 2);
            const uint32_t bits = Le(format + 14, 2);
            if (tag != 1) return Fail("format " + std::to_string(tag) + " is not integer PCM");
            if (channels < 1 || channels > 2)
                return Fail(std::to_string(channels) + " channels (1 or 2 play)");
            // Computed in 64 bits so channels × rate cannot overflow; e.g. 16-bit stereo gives 2 ×
            // 2 = 4, so block align must be 4 and 44100 Hz must give 176400 bytes per second.
            const uint64_t frameBytes = uint64_t(channels) * (bits / 8);
            if (blockAlign != frameBytes || bytesPerSecond != frameBytes * rate)
                return Fail("block align " + std::to_string(blockAlign) + " and " +
                            std::to_string(bytesPerSecond) + " bytes per second do not match the format");
            if (bits != 8 && bits != 16)
                return Fail(std::to_string(bits) + " bits per sample (8 or 16 play)");
            if (rate < uint32_t(kMinSampleRate) || rate > uint32_t(kMaxSampleRate))
                return Fail("sample rate " + std::to_string(rate) + " Hz");
            m_channels = int(channels);
            m_rate = int(rate);
            m_bits = int(bits);
            haveFormat = true;
        } else if (haveFormat && std::memcmp(header, "data", 4) == 0) {
            if (end > size) return Fail("the data chunk runs past the end of the file");
            if (chunkBytes > uint32_t(INT_MAX)) return Fail("the data chunk is too long");
            // Whole frames only: a partial one would shift every loop after it.
            const int frameBytes = m_channels * m_bits / 8;
            // frameBytes is at least 1 after the checks above; e.g. 1001 bytes of 16-bit stereo
            // keep 1001 / 4 × 4 = 1000.
            m_dataBytes = int(chunkBytes) / frameBytes * frameBytes;
            m_dataStart = body;
            m_position = 0;
            // The file is kept only once every check has passed, and m_position starts at the
            // first frame.
            m_file = std::move(file);
            // A successful seek returns false; a failed one returns whatever Fail returns.
            return m_file->Seek(m_dataStart, 0) != 0 && Fail("cannot seek to the data");
        }
        // e.g. a 7-byte chunk at 36 has its body at 44 and ends at 51, and the next chunk starts
        // at 52.
        if (next > size) return Fail(haveFormat ? "no data chunk" : "the file ends before its format chunk");
        position = next;
    }
}

int CWave::ReadOwn(uint8_t* destination, int bytes) {
    if (!m_file) return -1;
    // Clamped to the bytes left in the data chunk so that later chunks are never played; a
    // negative request also returns 0.
    const int count = std::min(bytes, m_dataBytes - m_position);
    if (count <= 0) return 0;
    // The file may return fewer bytes than asked; only those advance m_position.
    const int got = int(m_file->Read(destination, size_t(count)));
    m_position += got;
    return got;
}

void CWave::RewindOwn() {
    if (!m_file) return;
    // Position and file offset move together, since ReadOwn reads from wherever the file stands.
    m_position = 0;
    m_file->Seek(m_dataStart, 0);
}

void CWaveLoader::GetExtensions(std::vector<std::string>& extensions) const {
    extensions.push_back("wav");
    extensions.push_back("WAV");
}

bool CWaveLoader::LoadFromFile(std::shared_ptr<ISound>& out, std::shared_ptr<CFile> file,
                               std::string& problem) {
    // Returns true with problem set on failure and out left null; on success out holds the opened
    // CWave.
    out.reset();
    auto wave = std::make_shared<CWave>();
    if (wave->Open(std::move(file))) {
        problem = wave->GetProblem();
        return true;
    }
    out = std::move(wave);
    return false;
}

}  // namespace velmora
