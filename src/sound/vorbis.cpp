/*
 * Decodes Ogg Vorbis through vorbisfile callbacks that read from a CSource, which is either a file
 * or an in-memory copy of its bytes. OpenDecoder seeks the source to its start and opens a fresh
 * decoder. It requires every chained link to share one channel count and rate, 1 or 2 channels at
 * an allowed rate, and a byte length that fits an int. Rewinding reopens the decoder the same way.
 * ReadOwn returns signed 16-bit little-endian PCM and keeps the unread rest of a split frame in a
 * carry. LoadOwnToMemory swaps the file for its bytes and reopens.
 */
#include "sound/vorbis.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "files/file.h"

namespace velmora {

namespace {

using CSource = CVorbis::CSource;

int64_t Tell(const CSource& s) {
    return s.inMemory ? s.position : s.file->Tell();
}

size_t ReadCallback(void* buffer, size_t size, size_t count, void* data) {
    auto& s = *static_cast<CSource*>(data);
    if (size == 0 || count == 0) return 0;
    const size_t bytes = size * count;
    if (!s.inMemory) return s.file->Read(buffer, bytes) / size;
    // A read past the end returns what is left.
    const size_t left = size_t(std::max<int64_t>(0, int64_t(s.memory.size()) - s.position));
    // The read is rounded down to whole items. With size 4 and 10 bytes left, 8 bytes are copied
    // and 2 is returned.
    const size_t n = std::min(bytes, left) / size * size;
    std::memcpy(buffer, s.memory.data() + s.position, n);
    s.position += int64_t(n);
    return n / size;
}

int SeekCallback(void* data, ogg_int64_t offset, int whence) {
    auto& s = *static_cast<CSource*>(data);
    // SEEK_SET, and any other whence value, counts from 0.
    const int64_t base = whence == SEEK_CUR ? Tell(s) : whence == SEEK_END ? s.Size() : 0;
    if (base < 0) return -1;
    // Only inside the file: an archive entry must not be left.
    const int64_t target = base + offset;
    // A target exactly at the end is allowed, but one before the start or past the end fails.
    if (target < 0 || target > s.Size()) return -1;
    if (s.inMemory) {
        s.position = target;
        return 0;
    }
    return s.file->Seek(target, 0) == 0 ? 0 : -1;
}

// The file belongs to the source, not to the decoder.
int CloseCallback(void*) {
    return 0;
}

long TellCallback(void* data) {
    return long(Tell(*static_cast<CSource*>(data)));
}

// The order is read, seek, close, tell, as ov_callbacks lays out its fields.
const ov_callbacks kCallbacks = {ReadCallback, SeekCallback, CloseCallback, TellCallback};

// Consecutive damaged stretches tolerated before a read gives up.
constexpr int kMaxHoles = 64;

}  // namespace

int64_t CVorbis::CSource::Size() const {
    return inMemory ? int64_t(memory.size()) : file->GetSize();
}

class CVorbis::CDecoder {
public:
    CDecoder() { std::memset(&file, 0, sizeof(file)); }
    ~CDecoder() {
        // The open flag guards ov_clear, because a decoder whose open failed must not be cleared.
        if (open) ov_clear(&file);
    }
    OggVorbis_File file;
    bool open = false;
};

CVorbis::CVorbis() = default;
CVorbis::~CVorbis() = default;

bool CVorbis::OpenOwn(std::shared_ptr<CFile> file) {
    m_decoder.reset();
    // The source is reset before the file is attached, so no earlier memory copy or position
    // carries over.
    m_source = CSource();
    m_source.file = std::move(file);
    if (OpenDecoder()) {
        // On failure the file is dropped again, so a failed Open holds nothing.
        m_source = CSource();
        return true;
    }
    return false;
}

bool CVorbis::OpenDecoder() {
    m_decoder.reset();
    // The carry belongs to one decoder, so bytes left from before a rewind must never be handed
    // out afterwards.
    m_carryBytes = m_carryOffset = 0;
    if (SeekCallback(&m_source, 0, SEEK_SET) != 0) return Fail("cannot seek to the start");
    auto decoder = std::make_unique<CDecoder>();
    // A failed open leaves nothing to clear.
    if (ov_open_callbacks(&m_source, &decoder->file, nullptr, 0, kCallbacks) != 0)
        return Fail("not an Ogg Vorbis stream");
    decoder->open = true;
    // Every link of a chained stream plays through one voice: one format.
    const vorbis_info* first = ov_info(&decoder->file, 0);
    if (!first) return Fail("no stream information");
    for (long link = 0; link < ov_streams(&decoder->file); ++link) {
        const vorbis_info* info = ov_info(&decoder->file, int(link));
        if (!info || info->channels != first->channels || info->rate != first->rate)
            return Fail("the chained streams differ in channels or rate");
    }
    if (first->channels < 1 || first->channels > 2)
        return Fail(std::to_string(first->channels) + " channels (1 or 2 play)");
    if (first->rate < kMinSampleRate || first->rate > kMaxSampleRate)
        return Fail("sample rate " + std::to_string(first->rate) + " Hz");
    const ogg_int64_t samples = ov_pcm_total(&decoder->file, -1);
    if (samples < 0) return Fail("the stream has no length");
    // The byte count is samples × 2 × channels, and this check keeps it within an int. Stereo, for
    // example, allows up to INT_MAX/4 samples.
    if (samples > INT_MAX / (2 * first->channels)) return Fail("the stream is too long");
    m_channels = first->channels;
    m_rate = int(first->rate);
    // Example: 44100 mono samples give 88200 bytes.
    m_dataBytes = int(samples) * 2 * m_channels;
    m_decoder = std::move(decoder);
    return false;
}

int CVorbis::ReadOwn(uint8_t* destination, int bytes) {
    if (!m_decoder) return -1;
    const int frameBytes = 2 * m_channels;
    // Bytes left over from a frame split by the previous read are handed out first.
    int done = std::min(bytes, m_carryBytes);
    std::memcpy(destination, m_carry + m_carryOffset, size_t(done));
    m_carryOffset += done;
    m_carryBytes -= done;
    int holes = 0;
    // The decoder hands out whole frames only: a request that ends inside
    // one takes its start and keeps the rest for the next read.
    while (done < bytes) {
        // Example: stereo frames are 4 bytes. With 3 bytes still wanted, one frame is decoded into
        // the carry, 3 bytes are copied out and 1 is kept for the next read.
        const bool split = bytes - done < frameBytes;
        char* out = split ? reinterpret_cast<char*>(m_carry) : reinterpret_cast<char*>(destination + done);
        int link = 0;
        const long got = ov_read(&m_decoder->file, out, split ? frameBytes : bytes - done,
                                 0 /* little-endian */, 2, 1 /* signed */, &link);
        // A result of 0 is the end of the stream.
        if (got == 0) break;
        if (got < 0) {
            // A gap or a damaged page is skipped; anything else ends the data.
            if (got == OV_HOLE && ++holes <= kMaxHoles) continue;
            break;
        }
        // Only consecutive holes count toward kMaxHoles, because any good read resets the count.
        holes = 0;
        if (split) {
            const int used = std::min(int(got), bytes - done);
            std::memcpy(destination + done, m_carry, size_t(used));
            m_carryOffset = used;
            m_carryBytes = int(got) - used;
            done += used;
        } else {
            done += int(got);
        }
    }
    return done;
}

void CVorbis::RewindOwn() {
    if (!m_decoder) return;
    // If the reopen fails, the decoder is dropped, so later reads return -1 and later rewinds do
    // nothing.
    if (OpenDecoder()) m_decoder.reset();
}

void CVorbis::LoadOwnToMemory() {
    if (!m_decoder || m_source.inMemory) return;
    const int64_t size = m_source.file->GetSize();
    // A size that is negative or larger than an int leaves the sound reading from the file.
    if (size < 0 || size > INT_MAX) return;
    std::string memory(size_t(size), '\0');
    if (m_source.file->Seek(0, 0) != 0 ||
        m_source.file->Read(memory.data(), memory.size()) != memory.size()) {
        // The seek and read moved the file under the open decoder, so the decoder is reopened on
        // the file.
        RewindOwn();
        return;
    }
    m_source.memory = std::move(memory);
    m_source.inMemory = true;
    m_source.position = 0;
    // The decoder is reopened so that it reads from memory, which starts the data again from the
    // beginning.
    RewindOwn();
}

void CVorbisLoader::GetExtensions(std::vector<std::string>& extensions) const {
    extensions.push_back("ogg");
    extensions.push_back("OGG");
}

bool CVorbisLoader::LoadFromFile(std::shared_ptr<ISound>& out, std::shared_ptr<CFile> file,
                                 std::string& problem) {
    out.reset();
    auto vorbis = std::make_shared<CVorbis>();
    // On failure the sound's problem text is passed to the caller, and out stays empty.
    if (vorbis->Open(std::move(file))) {
        problem = vorbis->GetProblem();
        return true;
    }
    out = std::move(vorbis);
    return false;
}

}  // namespace velmora
