// The audio output: one stream of 16-bit stereo samples at 44100 Hz that the
// engine's mixer fills on demand. Two back ends: an SDL2 audio device, which
// asks for samples on its own thread, and a clocked output, which asks for as
// many samples as its clock says have passed (the virtual clock of headless
// runs, or the system clock when there is no audio device) and can write them
// to a WAV file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace velmora {

class IClock;

// What an output pulls its samples from.
class IAudioRenderer {
public:
    virtual ~IAudioRenderer() = default;
    // Writes frameCount interleaved left/right frames. A device calls this on
    // its own thread: it must not block for long nor allocate.
    virtual void Render(int16_t* frames, int frameCount) = 0;
};

class IAudioOutput {
public:
    static constexpr int kSampleRate = 44100;
    static constexpr int kChannels = 2;

    virtual ~IAudioOutput() = default;
    // Renders what the clock says is due (a clocked output); a device pulls
    // by itself and does nothing here. Called from the main thread.
    virtual void Pump() = 0;
    // Stops asking the renderer for samples and completes the WAV file, if
    // any; true, with why, when the file could not be written.
    virtual bool Close(std::string& why) = 0;
};

// The default audio device; null, with SDL's reason, when none can be opened.
// The renderer is kept until the output is closed or destroyed.
std::shared_ptr<IAudioOutput> CreateSdlAudioOutput(std::shared_ptr<IAudioRenderer> renderer,
                                                   std::string& why);

// Consumes samples at the speed of clock, from the clock's time now on. With a
// recordPath, writes them as a 16-bit stereo 44100 Hz WAV file; null, with
// why, when that file cannot be created. maxCatchUpMs bounds what one Pump
// renders after a stall (0: no bound, as a virtual clock needs to stay exact).
std::shared_ptr<IAudioOutput> CreateClockedAudioOutput(IClock& clock,
                                                       std::shared_ptr<IAudioRenderer> renderer,
                                                       const std::string& recordPath, uint32_t maxCatchUpMs,
                                                       std::string& why);

}  // namespace velmora
