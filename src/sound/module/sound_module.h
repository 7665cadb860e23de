// The sound subsystem as the engine holds it: the audio output opened once at
// start-up, the mixer it plays, the loaders and the voice factory, and on
// them the music and effect managers that the sound tags drive, with the
// effect channels by name and the music and looping effects a saved game
// plays again.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "core/script_block.h"
#include "script/engine_module.h"
#include "script/sound_channels.h"

namespace velmora {

class CMixer;
class CSoundLoaders;
class CVelmora;
class IAudioOutput;
class ISoundPlayerFactory;
class CSoundManager;
class CTagCall;

class CSoundModule : public IEngineModule, public ISoundChannels {
public:
    // Opens the output: a headless run takes samples at the virtual clock and
    // writes them to recordPath when one is given; a windowed run opens the
    // audio device or, when there is none, says so once on standard error and
    // goes on silently at the system clock. Null, with why, only when the
    // recording cannot be made.
    static std::shared_ptr<CSoundModule> Create(CVelmora& engine, const std::string& recordPath,
                                                std::string& why);
    ~CSoundModule() override;

    // The sound tags, the sound-finish handlers and get_sound_info.
    CModuleDescriptor Describe() override;
    // Offers the effect channels.
    void Connect(CEngineServices& services, CEngineEvents& events) override;
    // Waits for a channel's sound to stop.
    bool HoldsWait(const CCaret& caret) override;
    // New managers (every sound stops), no music, no channels, nothing
    // remembered.
    void Reset(bool reload) override;
    // Brings a clocked output up to the frame's time, then updates the
    // managers' voices and takes the volumes from the system variables.
    bool Update(uint32_t frameTime) override;

    bool HasChannel(const std::string& channel) override;
    int ChannelState(const std::string& channel) override;
    int ChannelClock(const std::string& channel) override;
    void SetMute(bool mute) override;

    // What a saved game keeps of the sound: the last looping music tag
    // (when the music is remembered) and the last looping effect tag of
    // each channel (a tag without a name replays as nothing).
    bool MusicRemembered() const { return m_musicRemembered; }
    const CScriptBlock& RememberedMusic() const { return m_musicTag; }
    const std::map<std::string, CScriptBlock>& RememberedEffects() const { return m_effectTags; }
    void SetRemembered(bool musicRemembered, const CScriptBlock& music,
                       const std::map<std::string, CScriptBlock>& effects);
    // Plays the remembered music and effects again, as quiet tags that
    // remember nothing new.
    void Replay();
    // A saved game keeps them as its sound scene; a loaded one plays them
    // last, after the text and the layers.
    int ReplayOrder() const override { return 30; }
    bool SyncScene(CSerializer& serializer) override;
    void ReplayScene() override;

    const std::shared_ptr<CSoundLoaders>& Loaders() const { return m_loaders; }
    const std::shared_ptr<ISoundPlayerFactory>& PlayerFactory() const { return m_players; }
    const std::shared_ptr<CMixer>& Mixer() const { return m_mixer; }
    // Stops the output and completes the recording; true, with why, when it
    // could not be written.
    bool Close(std::string& why);

    CSoundManager& Music() { return *m_music; }
    CSoundManager& Effects() { return *m_effects; }
    int CurrentMusic() const { return m_currentMusic; }
    // Effect channel names and their sounds' handles.
    std::map<std::string, int>& Channels() { return m_channels; }

private:
    struct STags;
    CEngineServices* m_services = nullptr;

    explicit CSoundModule(CVelmora& engine) : m_engine(engine) {}
    // The volume synchronisation of a frame: master volumes and the
    // channels' user gains; channels whose sound ended leave the map.
    void SyncVolumes();
    // The handle of a channel's sound; 0 when the channel is not in the map.
    int ChannelHandle(const std::string& channel) const;
    void SoundInfo(const CTagCall& call);

    CVelmora& m_engine;
    // A loaded game's sound scene, until it plays.
    struct SLoadedScene {
        bool musicRemembered = false;
        CScriptBlock music;
        std::map<std::string, CScriptBlock> effects;
    } m_loaded;

    std::shared_ptr<CMixer> m_mixer;
    std::shared_ptr<IAudioOutput> m_output;
    std::shared_ptr<CSoundLoaders> m_loaders;
    std::shared_ptr<ISoundPlayerFactory> m_players;

    std::shared_ptr<CSoundManager> m_music;
    std::shared_ptr<CSoundManager> m_effects;
    int m_currentMusic = 0;
    int m_previousMusic = 0;
    std::map<std::string, int> m_channels;
    bool m_musicRemembered = false;
    CScriptBlock m_musicTag;
    std::map<std::string, CScriptBlock> m_effectTags;
};

}  // namespace velmora
