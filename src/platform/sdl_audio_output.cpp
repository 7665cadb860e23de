// The SDL2 audio device: opened once, 16-bit stereo at 44100 Hz (SDL converts
// when the hardware wants another format), filled by the renderer on SDL's
// audio thread.
#include <SDL.h>

#include "platform/audio_output.h"

namespace velmora {

namespace {

// About 23 ms a callback: short enough for effects to start promptly, long
// enough not to starve under load.
constexpr Uint16 kDeviceFrames = 1024;

class CSdlAudioOutput : public IAudioOutput {
public:
    explicit CSdlAudioOutput(std::shared_ptr<IAudioRenderer> renderer) : m_renderer(std::move(renderer)) {}
    ~CSdlAudioOutput() override {
        std::string why;
        Close(why);
    }

    bool Open(std::string& why) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            why = SDL_GetError();
            return true;
        }
        m_initialised = true;
        SDL_AudioSpec want{};
        want.freq = kSampleRate;
        want.format = AUDIO_S16SYS;
        want.channels = kChannels;
        want.samples = kDeviceFrames;
        want.callback = &CSdlAudioOutput::Callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (m_device == 0) {
            why = SDL_GetError();
            return true;
        }
        SDL_PauseAudioDevice(m_device, 0);
        return false;
    }

    void Pump() override {}

    bool Close(std::string&) override {
        // Closing waits for a running callback, so the renderer can go after it.
        if (m_device != 0) SDL_CloseAudioDevice(m_device);
        m_device = 0;
        if (m_initialised) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        m_initialised = false;
        m_renderer.reset();
        return false;
    }

private:
    static void SDLCALL Callback(void* userdata, Uint8* stream, int bytes) {
        auto* self = static_cast<CSdlAudioOutput*>(userdata);
        self->m_renderer->Render(reinterpret_cast<int16_t*>(stream), bytes / (kChannels * 2));
    }

    std::shared_ptr<IAudioRenderer> m_renderer;
    SDL_AudioDeviceID m_device = 0;
    bool m_initialised = false;
};

}  // namespace

std::shared_ptr<IAudioOutput> CreateSdlAudioOutput(std::shared_ptr<IAudioRenderer> renderer,
                                                   std::string& why) {
    auto output = std::make_shared<CSdlAudioOutput>(std::move(renderer));
    if (output->Open(why)) return nullptr;
    return output;
}

}  // namespace velmora
