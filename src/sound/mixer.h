// The engine's mixer and its voices' buffers. Every voice owns a sound buffer
// in its source's PCM format that behaves as the engine expects of an output
// buffer: byte ranges are locked and written from the main thread, a play
// cursor runs through it (once, or looping), it has a playing status, an
// attenuation in hundredths of a decibel, a pan and a playback frequency.
// The mixer sums the playing buffers into the output's 16-bit stereo stream.
//
// Threads: the output calls Render, possibly on its own thread. The mixer's
// lock guards the buffers' play state and is held only for short state
// changes and for one Render; never while a source decodes. Decoded bytes are
// written without the lock into a range the cursor is not in (as with any
// locked output buffer) and published to the mixer by Unlock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio_output.h"

namespace velmora {

struct SPcmFormat {
    int channels = 0;       // 1 or 2
    int sampleRate = 0;     // kMinSampleRate..kMaxSampleRate
    int bitsPerSample = 0;  // 8 or 16
    int BlockAlign() const { return channels * bitsPerSample / 8; }
    bool IsPlayable() const;
};

class CMixer;

class CSoundBuffer {
public:
    static constexpr int kVolumeMin = -10000;  // hundredths of a decibel: silence
    static constexpr int kVolumeMax = 0;
    static constexpr int kPanLeft = -10000;  // the right channel silent
    static constexpr int kPanRight = 10000;  // the left channel silent
    static constexpr uint32_t kMinBytes = 4;
    static constexpr uint32_t kMaxBytes = 0x0FFFFFFF;

    ~CSoundBuffer();
    CSoundBuffer(const CSoundBuffer&) = delete;
    CSoundBuffer& operator=(const CSoundBuffer&) = delete;

    const SPcmFormat& Format() const { return m_format; }
    uint32_t Size() const { return m_size; }

    // Write access to bytes [offset, offset + bytes); null when the range
    // leaves the buffer.
    uint8_t* Lock(uint32_t offset, uint32_t bytes);
    // Hands what was written since Lock to the mixer.
    void Unlock();

    // Plays from the play cursor: to the end of the buffer (then it stops
    // and the cursor goes back to 0), or round and round when looping.
    void Play(bool looping);
    void Stop();
    bool IsPlaying() const;
    // The play cursor in bytes; SetCurrentPosition is true for an offset
    // outside the buffer.
    uint32_t GetCurrentPosition() const;
    bool SetCurrentPosition(uint32_t offset);

    // True for a value out of range (kVolumeMin..kVolumeMax, kPanLeft..kPanRight,
    // 0 for the format's rate or kMinSampleRate..kMaxSampleRate Hz).
    bool SetVolume(int hundredthsOfDecibel);
    bool SetPan(int pan);
    bool SetFrequency(int hertz);
    int GetVolume() const { return m_volume; }
    int GetPan() const { return m_pan; }
    int GetFrequency() const { return m_frequency; }

private:
    friend class CMixer;
    CSoundBuffer(std::shared_ptr<CMixer> mixer, const SPcmFormat& format, uint32_t size);
    // Recomputes the channel gains (lock held).
    void UpdateGains();
    // Adds frameCount frames from the cursor on to mix (lock held).
    template <int Bits, int Channels>
    void Mix(float* mix, int frameCount);

    std::shared_ptr<CMixer> m_mixer;
    const SPcmFormat m_format;
    const uint32_t m_size;
    const uint32_t m_frames;
    std::unique_ptr<uint8_t[]> m_data;
    int m_volume = 0;
    int m_pan = 0;
    int m_frequency;
    // Guarded by the mixer's lock.
    bool m_playing = false;
    bool m_looping = false;
    uint64_t m_cursor = 0;  // frames, 32.32 fixed point
    uint64_t m_step = 0;    // cursor advance per output frame
    float m_gainLeft = 1.0f;
    float m_gainRight = 1.0f;
};

class CMixer : public IAudioRenderer, public std::enable_shared_from_this<CMixer> {
public:
    CMixer() = default;
    CMixer(const CMixer&) = delete;
    CMixer& operator=(const CMixer&) = delete;

    // A silent stopped buffer; null for a format that cannot play or a size
    // outside kMinBytes..kMaxBytes. The buffer keeps the mixer alive.
    std::shared_ptr<CSoundBuffer> CreateBuffer(const SPcmFormat& format, uint32_t bytes);

    void Render(int16_t* frames, int frameCount) override;

private:
    friend class CSoundBuffer;
    static constexpr int kChunkFrames = 512;

    void MixChunk(int frameCount);

    std::mutex m_mutex;
    std::vector<CSoundBuffer*> m_buffers;
    std::array<float, kChunkFrames * IAudioOutput::kChannels> m_mix{};
};

}  // namespace velmora
