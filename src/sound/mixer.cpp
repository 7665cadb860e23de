/*
 * Gives each voice a buffer of raw PCM bytes and sums the playing buffers into the output's 16-bit
 * stereo frames. The main thread creates buffers through CMixer::CreateBuffer, writes them between
 * Lock and Unlock, and changes play state, volume, pan and frequency under the mixer's mutex.
 * Render, on the output's side, holds that mutex for the whole call and mixes in chunks: each
 * buffer adds its frames at its own 32.32 fixed-point cursor, interpolating linearly when its rate
 * differs from the output's. A buffer keeps the mixer alive and removes itself from the mixer's
 * list when destroyed.
 */
#include "sound/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "sound/sound.h"

namespace velmora {

namespace {

// One decibel step of the attenuation scale as a linear factor; the bottom
// of the scale is silence.
float Gain(int hundredthsOfDecibel) {
    // -2000 gives 10^(-1) = 0.1 (-20 dB) and -600 gives about 0.5; kVolumeMin and anything below
    // it is exact silence rather than a tiny factor.
    if (hundredthsOfDecibel <= CSoundBuffer::kVolumeMin) return 0.0f;
    if (hundredthsOfDecibel >= 0) return 1.0f;
    return static_cast<float>(std::pow(10.0, hundredthsOfDecibel / 2000.0));
}

// The fraction of a source frame each output frame advances, in 32.32 fixed point: a buffer at
// half the output rate steps 2^31, half a frame.
uint64_t CursorStep(int frequency) {
    return (uint64_t(frequency) << 32) / IAudioOutput::kSampleRate;
}

// Converts one sample to the signed 16-bit scale: 16-bit data is little-endian signed, 8-bit data
// is unsigned around 128, so 0x80 gives 0 and 0xFF gives 127 * 256 = 32512.
template <int Bits>
float SampleAt(const uint8_t* p) {
    if constexpr (Bits == 16)
        return static_cast<float>(static_cast<int16_t>(uint16_t(p[0] | p[1] << 8)));
    else
        return static_cast<float>((int(p[0]) - 128) * 256);
}

}  // namespace

bool SPcmFormat::IsPlayable() const {
    return (channels == 1 || channels == 2) && (bitsPerSample == 8 || bitsPerSample == 16) &&
           sampleRate >= kMinSampleRate && sampleRate <= kMaxSampleRate;
}

// ---- CSoundBuffer

CSoundBuffer::CSoundBuffer(std::shared_ptr<CMixer> mixer, const SPcmFormat& format, uint32_t size)
    : m_mixer(std::move(mixer)),
      m_format(format),
      m_size(size),
      m_frames(size / uint32_t(format.BlockAlign())),
      m_frequency(format.sampleRate) {
    m_step = CursorStep(m_frequency);
}

// The buffer holds a shared pointer to the mixer, so the mixer is still alive here; unregistering
// under the lock keeps Render from touching a buffer being destroyed.
CSoundBuffer::~CSoundBuffer() {
    std::lock_guard lock(m_mixer->m_mutex);
    auto& buffers = m_mixer->m_buffers;
    buffers.erase(std::remove(buffers.begin(), buffers.end(), this), buffers.end());
}

uint8_t* CSoundBuffer::Lock(uint32_t offset, uint32_t bytes) {
    // Written as bytes > m_size - offset so that offset + bytes cannot wrap: with m_size 8, offset
    // 4 and 4 bytes pass, offset 10 fails. No mutex is taken; writes are published by Unlock.
    if (offset > m_size || bytes > m_size - offset) return nullptr;
    return m_data.get() + offset;
}

void CSoundBuffer::Unlock() {
    // Taking the lock orders the writes before the mixer's next reads.
    std::lock_guard lock(m_mixer->m_mutex);
}

void CSoundBuffer::Play(bool looping) {
    std::lock_guard lock(m_mixer->m_mutex);
    m_playing = true;
    m_looping = looping;
}

void CSoundBuffer::Stop() {
    std::lock_guard lock(m_mixer->m_mutex);
    m_playing = false;
}

bool CSoundBuffer::IsPlaying() const {
    std::lock_guard lock(m_mixer->m_mutex);
    return m_playing;
}

uint32_t CSoundBuffer::GetCurrentPosition() const {
    std::lock_guard lock(m_mixer->m_mutex);
    // Only the whole frame counts; the interpolation fraction in the low 32 bits is dropped.
    return uint32_t(m_cursor >> 32) * uint32_t(m_format.BlockAlign());
}

bool CSoundBuffer::SetCurrentPosition(uint32_t offset) {
    // Rounds down to a frame boundary: offset 7 with a 4-byte block sets frame 1, read back as
    // byte 4.
    if (offset >= m_size) return true;
    std::lock_guard lock(m_mixer->m_mutex);
    m_cursor = uint64_t(offset / uint32_t(m_format.BlockAlign())) << 32;
    return false;
}

bool CSoundBuffer::SetVolume(int hundredthsOfDecibel) {
    if (hundredthsOfDecibel < kVolumeMin || hundredthsOfDecibel > kVolumeMax) return true;
    std::lock_guard lock(m_mixer->m_mutex);
    m_volume = hundredthsOfDecibel;
    UpdateGains();
    return false;
}

bool CSoundBuffer::SetPan(int pan) {
    if (pan < kPanLeft || pan > kPanRight) return true;
    std::lock_guard lock(m_mixer->m_mutex);
    m_pan = pan;
    UpdateGains();
    return false;
}

bool CSoundBuffer::SetFrequency(int hertz) {
    // 0 restores the buffer's own rate before the range check.
    if (hertz == 0) hertz = m_format.sampleRate;
    if (hertz < kMinSampleRate || hertz > kMaxSampleRate) return true;
    std::lock_guard lock(m_mixer->m_mutex);
    m_frequency = hertz;
    m_step = CursorStep(hertz);
    return false;
}

void CSoundBuffer::UpdateGains() {
    const float volume = Gain(m_volume);
    // A pan to one side attenuates the other channel.
    m_gainLeft = volume * Gain(-std::max(m_pan, 0));
    m_gainRight = volume * Gain(std::min(m_pan, 0));
}

template <int Bits, int Channels>
void CSoundBuffer::Mix(float* mix, int frameCount) {
    constexpr int kBlock = Bits / 8 * Channels;
    const uint8_t* data = m_data.get();
    const uint64_t end = uint64_t(m_frames) << 32;
    const float gainLeft = m_gainLeft, gainRight = m_gainRight;
    uint64_t cursor = m_cursor;
    // The loop works on a local copy of the cursor and stores it back at the end.
    for (int i = 0; i < frameCount; ++i) {
        if (cursor >= end) {
            // A one-shot buffer stops at its end, rewinds to 0 and leaves the rest of the chunk
            // untouched.
            if (!m_looping) {
                m_playing = false;
                cursor = 0;
                break;
            }
            // Looping keeps the overshoot past the end, so the phase carries over the wrap.
            cursor %= end;
        }
        const uint32_t index = uint32_t(cursor >> 32);
        const uint8_t* p = data + size_t(index) * kBlock;
        float left = SampleAt<Bits>(p);
        float right = Channels == 2 ? SampleAt<Bits>(p + Bits / 8) : left;
        // Between two frames (a rate other than the output's): linear.
        if (const uint32_t fraction = uint32_t(cursor)) {
            uint32_t next = index + 1;
            // Past the last frame, a looping buffer blends towards frame 0; a one-shot one repeats
            // the last frame.
            if (next >= m_frames) next = m_looping ? 0 : index;
            const uint8_t* q = data + size_t(next) * kBlock;
            const float t = float(fraction) * (1.0f / 4294967296.0f);
            const float nextLeft = SampleAt<Bits>(q);
            const float nextRight = Channels == 2 ? SampleAt<Bits>(q + Bits / 8) : nextLeft;
            left += (nextLeft - left) * t;
            right += (nextRight - right) * t;
        }
        mix[2 * i] += left * gainLeft;
        mix[2 * i + 1] += right * gainRight;
        cursor += m_step;
    }
    m_cursor = cursor;
}

// ---- CMixer

std::shared_ptr<CSoundBuffer> CMixer::CreateBuffer(const SPcmFormat& format, uint32_t bytes) {
    if (!format.IsPlayable() || bytes < CSoundBuffer::kMinBytes || bytes > CSoundBuffer::kMaxBytes)
        return nullptr;
    // The data is allocated after construction with nothrow, and the buffer is registered only
    // once it exists, so a failed allocation returns null and the destructor finds nothing to
    // remove.
    std::shared_ptr<CSoundBuffer> buffer(new CSoundBuffer(shared_from_this(), format, bytes));
    buffer->m_data.reset(new (std::nothrow) uint8_t[bytes]);
    if (!buffer->m_data) return nullptr;
    // Silence is 0x80 for unsigned 8-bit samples and 0 for signed 16-bit samples.
    std::memset(buffer->m_data.get(), format.bitsPerSample == 8 ? 0x80 : 0, bytes);
    std::lock_guard lock(m_mutex);
    m_buffers.push_back(buffer.get());
    return buffer;
}

void CMixer::Render(int16_t* frames, int frameCount) {
    std::lock_guard lock(m_mutex);
    while (frameCount > 0) {
        const int count = std::min(frameCount, kChunkFrames);
        MixChunk(count);
        for (int i = 0; i < count * IAudioOutput::kChannels; ++i)
            frames[i] = static_cast<int16_t>(std::lrint(std::clamp(m_mix[size_t(i)], -32768.0f, 32767.0f)));
        frames += count * IAudioOutput::kChannels;
        frameCount -= count;
    }
}

void CMixer::MixChunk(int frameCount) {
    float* mix = m_mix.data();
    std::fill(mix, mix + frameCount * IAudioOutput::kChannels, 0.0f);
    for (CSoundBuffer* buffer : m_buffers) {
        if (!buffer->m_playing || buffer->m_frames == 0) continue;
        // bitsPerSample * 10 + channels: 8-bit stereo is 82. CreateBuffer accepts only playable
        // formats, so default can only be 16-bit stereo (162).
        const int kind = buffer->m_format.bitsPerSample * 10 + buffer->m_format.channels;
        switch (kind) {
            case 81:
                buffer->Mix<8, 1>(mix, frameCount);
                break;
            case 82:
                buffer->Mix<8, 2>(mix, frameCount);
                break;
            case 161:
                buffer->Mix<16, 1>(mix, frameCount);
                break;
            default:
                buffer->Mix<16, 2>(mix, frameCount);
                break;
        }
    }
}

}  // namespace velmora
