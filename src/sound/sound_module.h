// The sound subsystem as the engine holds it: the audio output opened once at
// start-up, the mixer it plays, the loaders and the voice factory that the
// sound managers build on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "script/engine_module.h"

namespace velmora {

class CMixer;
class CSoundLoaders;
class CVelmora;
class IAudioOutput;
class ISoundPlayerFactory;

class CSoundModule : public IEngineModule {
public:
    // Opens the output: a headless run takes samples at the virtual clock and
    // writes them to recordPath when one is given; a windowed run opens the
    // audio device or, when there is none, says so once on standard error and
    // goes on silently at the system clock. Null, with why, only when the
    // recording cannot be made.
    static std::shared_ptr<CSoundModule> Create(CVelmora& engine, const std::string& recordPath,
                                                std::string& why);
    ~CSoundModule() override;

    // No tags of its own yet: the sound tags come with the sound managers.
    void RegisterTags(CVelmora&) override {}
    // Brings a clocked output up to the frame's time.
    bool Update(uint32_t frameTime) override;

    const std::shared_ptr<CSoundLoaders>& Loaders() const { return m_loaders; }
    const std::shared_ptr<ISoundPlayerFactory>& PlayerFactory() const { return m_players; }
    const std::shared_ptr<CMixer>& Mixer() const { return m_mixer; }
    // Stops the output and completes the recording; true, with why, when it
    // could not be written.
    bool Close(std::string& why);

private:
    CSoundModule() = default;

    std::shared_ptr<CMixer> m_mixer;
    std::shared_ptr<IAudioOutput> m_output;
    std::shared_ptr<CSoundLoaders> m_loaders;
    std::shared_ptr<ISoundPlayerFactory> m_players;
};

}  // namespace velmora
