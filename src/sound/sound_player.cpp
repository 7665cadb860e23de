/*
 * Drives one mixer buffer from one source. OpenWithBuffer sizes the buffer, either the whole sound
 * for a static voice or two halves of halfMs for a streaming one, and reapplies the volume, pan
 * and frequency stored while the voice was closed. Play fills the whole buffer or the first half
 * from the start of the source. Update, once a frame, either notices that a static buffer has
 * stopped or refills the half the cursor is not in. Failures of the buffer close the voice, which
 * puts it back in state 0.
 */
#include "sound/sound_player.h"

#include <cmath>
#include <cstring>

#include "platform/clock.h"
#include "sound/mixer.h"

namespace velmora {

// ---- CSoundPlayer::CSilence

int CSoundPlayer::CSilence::Read(void* destination, int bytes) {
    // A request of zero or fewer bytes reads nothing, so memset is never given a size made from a
    // negative int.
    if (bytes <= 0) return 0;
    std::memset(destination, 0, size_t(bytes));
    return bytes;
}

const std::string& CSoundPlayer::CSilence::GetProblem() const {
    static const std::string problem = "silence is made, not opened";
    return problem;
}

// ---- CSoundPlayer

CSoundPlayer::CSoundPlayer(std::shared_ptr<CMixer> mixer, IClock& clock)
    : m_mixer(std::move(mixer)), m_clock(clock) {}

CSoundPlayer::~CSoundPlayer() {
    Close();
}

// Maps a linear 0..1000 onto 2000·log10(v/1000), rounded. For example, 500 gives -602.06, which
// rounds to -602, and 100 gives -2000.
int CSoundPlayer::VolumeToAttenuation(int volume) {
    if (volume >= 1000) return 0;
    if (volume <= 0) return CSoundBuffer::kVolumeMin;
    return int(std::floor(2000.0 * std::log10(volume / 1000.0) + 0.5));
}

// Only the far side is attenuated, so the magnitude follows the same log curve. For example, 500
// gives -2000·log10(0.5), which rounds to 602, and -500 gives -602. The two ends clamp to the
// buffer's limits.
int CSoundPlayer::PanToBufferPan(int pan) {
    if (pan >= 1000) return CSoundBuffer::kPanRight;
    if (pan <= -1000) return CSoundBuffer::kPanLeft;
    if (pan == 0) return 0;
    if (pan > 0) return int(std::floor(-2000.0 * std::log10((1000 - pan) / 1000.0) + 0.5));
    return int(std::floor(2000.0 * std::log10((pan + 1000) / 1000.0) + 0.5));
}

bool CSoundPlayer::OpenWithBuffer(std::shared_ptr<ISound> sound, bool isStatic, int halfMs) {
    // Closing first means every failure below leaves the voice closed in state 0, not still
    // holding the previous sound.
    Close();
    if (!sound || !m_mixer) return true;
    SPcmFormat format;
    format.channels = sound->GetChannels();
    format.sampleRate = sound->GetSampleRate();
    format.bitsPerSample = sound->GetBitsPerSample();
    if (!format.IsPlayable()) return true;
    // Example: 16-bit stereo at 44100 Hz has a block align of 4. With halfMs 1000, a half is
    // 4·44100·1000/1000 = 176400 bytes, already whole frames, so a streaming buffer is 352800
    // bytes.
    const uint64_t blockAlign = uint64_t(format.BlockAlign());
    // Whole frames, so that every refill starts on a frame.
    const uint64_t half = halfMs > 0 ? blockAlign * uint64_t(format.sampleRate) * uint64_t(halfMs) / 1000 /
                                           blockAlign * blockAlign
                                     : 0;
    const int64_t wholeBytes = int64_t(sound->GetDataBytes()) + int64_t(sound->GetLoopPartBytes());
    // A static buffer holds the data plus the loop part, and a negative sum clamps to 0. A
    // streaming buffer holds the two halves.
    const uint64_t bytes = isStatic ? uint64_t(std::max<int64_t>(wholeBytes, 0)) : 2 * half;
    if (bytes > CSoundBuffer::kMaxBytes) return true;
    m_buffer = m_mixer->CreateBuffer(format, uint32_t(bytes));
    if (!m_buffer) {
        Close();
        return true;
    }
    m_sound = std::move(sound);
    m_static = isStatic;
    m_halfSize = uint32_t(half);
    m_blockAlign = int(blockAlign);
    // Values given before the voice opened hold for it.
    m_buffer->SetVolume(VolumeToAttenuation(m_volume));
    m_buffer->SetPan(PanToBufferPan(m_pan));
    m_buffer->SetFrequency(m_frequency);
    return false;
}

void CSoundPlayer::Close() {
    m_buffer.reset();
    m_sound.reset();
    m_state = 0;
    m_startTime = 0;
    m_static = false;
    m_nextHalf = 0;
    m_tailCount = 0;
    m_halfSize = 0;
    m_blockAlign = 0;
}

void CSoundPlayer::FillSilence(uint8_t* dest, uint32_t bytes) const {
    // 8-bit PCM is unsigned, so its silence is the midpoint 0x80. Wider samples are signed and are
    // silent at 0.
    std::memset(dest, m_sound && m_sound->GetBitsPerSample() == 8 ? 0x80 : 0, bytes);
}

int CSoundPlayer::Fill(uint8_t* dest, uint32_t bytes, bool loop) {
    int got = m_sound->Read(dest, int(bytes));
    if (got < 0) return -1;
    uint32_t filled = uint32_t(got);
    // Each pass rewinds and reads on. A read of 0 or less ends the loop, so a source that yields
    // nothing after a rewind cannot spin forever.
    while (loop && filled < bytes) {
        m_sound->Rewind();
        got = m_sound->Read(dest + filled, int(bytes - filled));
        if (got <= 0) break;
        filled += uint32_t(got);
    }
    return int(filled);
}

bool CSoundPlayer::Play(bool loop) {
    if (!m_buffer) return true;
    // Play on a playing voice succeeds without restarting it.
    if (m_state != 0) return false;
    // A static voice fills its whole buffer now. A streaming voice fills only half 0 and leaves
    // half 1 to the first UpdateStream.
    const uint32_t range = m_static ? m_buffer->Size() : m_halfSize;
    uint8_t* dest = m_buffer->Lock(0, range);
    if (!dest) {
        Close();
        return true;
    }
    m_sound->Rewind();
    const int first = m_sound->Read(dest, int(range));
    if (first <= 0) {
        Close();
        return true;
    }
    m_tailCount = 0;
    if (uint32_t(first) < range) {
        if (loop) {
            const int more = Fill(dest + first, range - uint32_t(first), true);
            // The source gave nothing when read round again.
            if (more <= 0) {
                Close();
                return true;
            }
            if (uint32_t(first + more) < range)
                FillSilence(dest + first + more, range - uint32_t(first + more));
        } else {
            FillSilence(dest + first, range - uint32_t(first));
            // The source ends inside the first half, so the tail count starts as if UpdateStream
            // had just seen the end there.
            m_tailCount = 2;
        }
    }
    m_buffer->Unlock();
    // A streaming buffer always loops, because it is a ring. A one-shot static buffer stops by
    // itself, which is how Update notices its end.
    m_buffer->Play(loop || !m_static);
    m_state = loop ? 2 : 1;
    m_startTime = int(m_clock.NowMs());
    // Half 0 holds what Play wrote, so half 1 is the next to refill.
    m_nextHalf = 1;
    return false;
}

void CSoundPlayer::Stop() {
    if (!m_buffer || m_state == 0) return;
    m_state = 0;
    m_startTime = 0;
    m_buffer->Stop();
    // Putting the cursor back at 0 matches Play, which writes from offset 0.
    m_buffer->SetCurrentPosition(0);
}

void CSoundPlayer::Finish() {
    // The callback may release this voice: nothing is touched after it.
    COnFinish onFinish = m_onFinish;
    Stop();
    if (onFinish) onFinish();
}

void CSoundPlayer::Update() {
    if (m_state == 0 || !m_buffer) return;
    if (m_static) {
        // A looping static voice never finishes. A one-shot static voice finishes once its buffer
        // has stopped by itself.
        if (m_state == 1 && !m_buffer->IsPlaying()) Finish();
        return;
    }
    UpdateStream();
}

void CSoundPlayer::UpdateStream() {
    const uint32_t cursor = m_buffer->GetCurrentPosition();
    // Refill the half the cursor has left.
    if (m_nextHalf == 1 ? cursor >= m_halfSize : cursor <= m_halfSize) return;
    uint8_t* dest = m_buffer->Lock(uint32_t(m_nextHalf) * m_halfSize, m_halfSize);
    if (!dest) {
        Close();
        return;
    }
    const bool loop = m_state == 2;
    const int got = Fill(dest, m_halfSize, loop);
    if (got < 0) {
        // The source cannot be read: the output stops, the state stays.
        m_buffer->Stop();
        return;
    }
    if (uint32_t(got) < m_halfSize) {
        FillSilence(dest + got, m_halfSize - uint32_t(got));
        if (!loop) {
            // The halves still to be heard after the data ran out.
            if (m_tailCount == 0) {
                m_tailCount = 2;
            } else if (m_tailCount == 2) {
                m_tailCount = 1;
            } else {
                m_tailCount = 0;
                // The buffer is unlocked before Finish, because the end callback may release this
                // voice together with its buffer.
                m_buffer->Unlock();
                Finish();
                return;
            }
        }
    }
    m_buffer->Unlock();
    // The next half alternates between 1 and 0.
    m_nextHalf ^= 1;
}

void CSoundPlayer::SetVolume(int volume) {
    m_volume = volume;
    // The requested volume is stored even when the buffer rejects it and the voice closes, so a
    // later Open applies it.
    if (m_buffer && m_buffer->SetVolume(VolumeToAttenuation(volume))) Close();
}

void CSoundPlayer::SetPan(int pan) {
    m_pan = pan;
    if (m_buffer && m_buffer->SetPan(PanToBufferPan(pan))) Close();
}

bool CSoundPlayer::SetFrequency(int hertz) {
    // 0 passes the check and means the source's own rate.
    if (hertz != 0 && (hertz < kMinSampleRate || hertz > kMaxSampleRate)) return true;
    m_frequency = hertz;
    if (m_buffer) m_buffer->SetFrequency(hertz);
    return false;
}

// ---- CSoundPlayerFactory

bool CSoundPlayerFactory::Create(std::shared_ptr<ISoundPlayer>& out) {
    // Creating a voice cannot fail here. Each new voice stays closed until Open.
    out = std::make_shared<CSoundPlayer>(m_mixer, m_clock);
    return false;
}

}  // namespace velmora
