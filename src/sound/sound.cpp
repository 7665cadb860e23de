/*
 * CSoundSource supplies the open state and the "_a"/"_b" continuation that every decoder shares,
 * while the subclass does the parsing and decoding through OpenOwn, ReadOwn, RewindOwn and
 * LoadOwnToMemory. Open resets all state, lets the subclass parse the file, and then looks for a
 * continuation in the same format. Read drains the source's own data and then switches to the
 * continuation for good. After that switch, Rewind reaches only the continuation, so a loop
 * replays the "_b" part alone.
 */
#include "sound/sound.h"

#include <algorithm>

#include "files/file.h"
#include "files/file_name.h"

namespace velmora {

bool CSoundSource::Open(std::shared_ptr<CFile> file) {
    m_open = false;
    m_continuation.reset();
    m_switched = false;
    m_problem.clear();
    if (!file || !file->IsOpen()) return Fail("the file is not open");
    // OpenOwn returns true on failure, with the reason already stored by Fail, so a file the
    // subclass rejects never becomes open.
    if (OpenOwn(file)) return true;
    m_open = true;
    OpenContinuation(*file);
    // False means success, following ISound's convention.
    return false;
}

void CSoundSource::OpenContinuation(const CFile& file) {
    // Engine paths may use either separator; only the split needs one.
    std::string path = file.GetPath();
    std::replace(path.begin(), path.end(), '/', '\\');
    const CFileName name(path, '\\', file.GetCharset());
    const std::string& stem = name.GetBaseName();
    // For example, "bgm/intro_a.ogg" has the stem "intro_a", so the sibling tried is
    // "bgm\intro_b.ogg". Any stem without the "_a" suffix plays with no continuation.
    if (stem.size() < 2 || stem.compare(stem.size() - 2, 2, "_a") != 0) return;
    // A name without extension has a sibling without one (on Windows the
    // trailing dot of "x_b." names the same file).
    std::string sibling = name.GetDirectoryWithSeparator() + stem.substr(0, stem.size() - 2) + "_b";
    if (!name.GetExtension().empty()) sibling += "." + name.GetExtension();
    std::shared_ptr<CFile> siblingFile = file.Clone(false);
    // File Open returns true on failure, so a missing sibling just leaves this source without a
    // continuation, and it still plays.
    if (!siblingFile || siblingFile->Open(sibling)) return;
    std::shared_ptr<CSoundSource> continuation = MakeSibling();
    if (!continuation || continuation->OpenOwn(siblingFile)) return;
    // The continuation plays through the same voice: another format would
    // come out as noise.
    if (continuation->GetSampleRate() != GetSampleRate() || continuation->GetChannels() != GetChannels() ||
        continuation->GetBitsPerSample() != GetBitsPerSample())
        return;
    continuation->m_open = true;
    m_continuation = std::move(continuation);
}

void CSoundSource::LoadToMemory() {
    if (!m_open) return;
    LoadOwnToMemory();
    if (m_continuation) m_continuation->LoadToMemory();
}

int CSoundSource::Read(void* destination, int bytes) {
    if (!m_open) return -1;
    if (bytes <= 0) return 0;
    auto* out = static_cast<uint8_t*>(destination);
    // Once switched, every later read comes only from the continuation.
    if (m_switched) return m_continuation->Read(out, bytes);
    int done = ReadOwn(out, bytes);
    if (done < 0) return done;
    // A short own read is filled from the continuation. For example, a request for 4096 bytes that
    // gets 1000 of its own asks the continuation for the other 3096.
    if (done < bytes && m_continuation) {
        m_switched = true;
        const int more = m_continuation->Read(out + done, bytes - done);
        // A negative result from the continuation is dropped, so the bytes already read are still
        // returned.
        if (more > 0) done += more;
    }
    return done;
}

void CSoundSource::Rewind() {
    if (!m_open) return;
    if (m_switched)
        m_continuation->Rewind();
    else
        RewindOwn();
}

int CSoundSource::GetLoopPartBytes() const {
    return m_continuation ? m_continuation->GetDataBytes() : 0;
}

}  // namespace velmora
