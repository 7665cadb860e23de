// Output voices: one source played through one buffer of the mixer, either
// decoded whole into the buffer (static) or streamed through a ring of two
// halves that the main thread refills once a frame.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "sound/sound.h"

namespace velmora {

class CMixer;
class CSoundBuffer;
class IClock;

class ISoundPlayer {
public:
    using COnFinish = std::function<void()>;

    // Closes the voice.
    virtual ~ISoundPlayer() = default;
    // Attaches a source and creates the buffer; true on failure.
    virtual bool Open(std::shared_ptr<ISound> sound, bool isStatic) = 0;
    // Releases the buffer and the source; the state goes back to 0.
    virtual void Close() = 0;
    // Refills a streaming voice or notices the end; once a frame.
    virtual void Update() = 0;
    // Starts from the beginning; true on failure.
    virtual bool Play(bool loop) = 0;
    // Stops and rewinds the buffer; the end callback is not called.
    virtual void Stop() = 0;
    // 0 stopped, 1 playing once, 2 looping.
    virtual int GetState() const = 0;
    // The clock at the last Play; 0 after Stop.
    virtual int GetStartTime() const = 0;
    virtual int GetVolume() const = 0;
    virtual int GetPan() const = 0;
    virtual COnFinish GetOnFinish() const = 0;
    // 0 (silent) ... 1000 (full level).
    virtual void SetVolume(int volume) = 0;
    // -1000 (left) ... 0 (centre) ... 1000 (right).
    virtual void SetPan(int pan) = 0;
    // Runs inside Update when a voice played once has been heard to its end.
    virtual void SetOnFinish(COnFinish onFinish) = 0;
    virtual void ClearOnFinish() = 0;
};

class ISoundPlayerFactory {
public:
    virtual ~ISoundPlayerFactory() = default;
    // A new closed voice; true on failure.
    virtual bool Create(std::shared_ptr<ISoundPlayer>& out) = 0;
};

class CSoundPlayer : public ISoundPlayer {
public:
    static constexpr int kDefaultHalfMs = 1000;

    // An endless silent source of one second a round.
    class CSilence : public ISound {
    public:
        bool Open(std::shared_ptr<CFile>) override { return true; }
        void LoadToMemory() override {}
        int Read(void* destination, int bytes) override;
        void Rewind() override {}
        int GetSampleRate() const override { return 44100; }
        int GetBitsPerSample() const override { return 16; }
        int GetChannels() const override { return 2; }
        int GetDataBytes() const override { return 176400; }
        int GetLoopPartBytes() const override { return 0; }
        const std::string& GetProblem() const override;
    };

    CSoundPlayer(std::shared_ptr<CMixer> mixer, IClock& clock);
    ~CSoundPlayer() override;
    CSoundPlayer(const CSoundPlayer&) = delete;
    CSoundPlayer& operator=(const CSoundPlayer&) = delete;

    bool Open(std::shared_ptr<ISound> sound, bool isStatic) override {
        return OpenWithBuffer(std::move(sound), isStatic, kDefaultHalfMs);
    }
    void Close() override;
    void Update() override;
    bool Play(bool loop) override;
    void Stop() override;
    int GetState() const override { return m_state; }
    int GetStartTime() const override { return m_startTime; }
    int GetVolume() const override { return m_volume; }
    int GetPan() const override { return m_pan; }
    COnFinish GetOnFinish() const override { return m_onFinish; }
    void SetVolume(int volume) override;
    void SetPan(int pan) override;
    void SetOnFinish(COnFinish onFinish) override { m_onFinish = std::move(onFinish); }
    void ClearOnFinish() override { m_onFinish = nullptr; }

    // Open with a streaming half of halfMs milliseconds.
    bool OpenWithBuffer(std::shared_ptr<ISound> sound, bool isStatic, int halfMs);
    // Playback rate in Hz: 0 for the source's own; true when out of range.
    bool SetFrequency(int hertz);
    int GetFrequency() const { return m_frequency; }

    // The buffer-level values for a voice volume and pan.
    static int VolumeToAttenuation(int volume);
    static int PanToBufferPan(int pan);

    // What the voice plays through (null while closed), for inspection.
    const std::shared_ptr<CSoundBuffer>& Buffer() const { return m_buffer; }
    bool IsStatic() const { return m_static; }
    uint32_t HalfSize() const { return m_halfSize; }

private:
    // Fills bytes at dest from the source for Play and refills; with loop
    // the source is read round again at its end. Returns how many bytes
    // hold data, or -1 when the source cannot be read.
    int Fill(uint8_t* dest, uint32_t bytes, bool loop);
    void FillSilence(uint8_t* dest, uint32_t bytes) const;
    // Stops (state 0) and runs the end callback as the voice's last act.
    void Finish();
    void UpdateStream();

    std::shared_ptr<CMixer> m_mixer;
    IClock& m_clock;
    std::shared_ptr<CSoundBuffer> m_buffer;
    std::shared_ptr<ISound> m_sound;
    int m_blockAlign = 0;
    uint32_t m_halfSize = 0;
    int m_state = 0;
    int m_startTime = 0;
    int m_volume = 1000;
    int m_pan = 0;
    int m_frequency = 0;
    COnFinish m_onFinish;
    bool m_static = false;
    int m_nextHalf = 0;
    int m_tailCount = 0;
};

class CSoundPlayerFactory : public ISoundPlayerFactory {
public:
    CSoundPlayerFactory(std::shared_ptr<CMixer> mixer, IClock& clock)
        : m_mixer(std::move(mixer)), m_clock(clock) {}
    bool Create(std::shared_ptr<ISoundPlayer>& out) override;

private:
    std::shared_ptr<CMixer> m_mixer;
    IClock& m_clock;
};

}  // namespace velmora
