/*
 * Builds and runs the engine's sound subsystem: one mixer, an audio output playing it, the sound
 * loaders and a voice factory, and on them a music manager and an effects manager. Each frame,
 * Update pumps the output first, then updates both managers, then applies the volume system
 * variables and drops channels whose sound has ended. For saved games, SyncScene writes or reads
 * the remembered looping music and per-channel effect tags; a read is kept aside in m_loaded until
 * ReplayScene plays those tags again. Reset replaces both managers and forgets channels and
 * remembered tags.
 */
#include "sound/module/sound_module.h"

#include "script/engine_services.h"

#include "core/serializer.h"
#include "script/scene_record.h"
#include "script/slot_keys.h"

#include <cstdio>

#include "files/velmora_pack_file.h"
#include "platform/audio_output.h"
#include "platform/platform.h"
#include "script/velmora.h"
#include "script/velmora_variables.h"
#include "sound/mixer.h"
#include "sound/sound_loader.h"
#include "sound/sound_manager.h"
#include "sound/sound_player.h"

namespace velmora {

namespace {

// Without a device a stall (a debugger, a suspended machine) is not made up
// for all at once.
constexpr uint32_t kSilentCatchUpMs = 1000;

}  // namespace

std::shared_ptr<CSoundModule> CSoundModule::Create(CVelmora& engine, const std::string& recordPath,
                                                   std::string& why) {
    std::shared_ptr<CSoundModule> module(new CSoundModule(engine));
    module->m_mixer = std::make_shared<CMixer>();
    IPlatform& platform = engine.Platform();
    // Headless runs follow the platform clock with no catch-up limit and may record; a missing
    // device falls back to a silent clocked output with no recording and at most kSilentCatchUpMs
    // of catch-up.
    if (platform.IsHeadless()) {
        module->m_output = CreateClockedAudioOutput(platform.Clock(), module->m_mixer, recordPath, 0, why);
        if (!module->m_output) return nullptr;
    } else {
        std::string problem;
        module->m_output = CreateSdlAudioOutput(module->m_mixer, problem);
        if (!module->m_output) {
            std::fprintf(stderr, "velmora: no audio device (%s), playing without sound\n", problem.c_str());
            module->m_output = CreateClockedAudioOutput(platform.Clock(), module->m_mixer, std::string(),
                                                        kSilentCatchUpMs, why);
            if (!module->m_output) return nullptr;
        }
    }
    // The log callback holds the engine by reference.
    module->m_loaders =
        CSoundLoaders::CreateDefault(std::make_shared<CVelmoraPackFileFactory>(engine.Context().Files()),
                                     [&engine](const std::string& line) { engine.Log(1, line); });
    module->m_players = std::make_shared<CSoundPlayerFactory>(module->m_mixer, platform.Clock());
    // Creates the two managers; Update and the channel queries dereference them, so this must come
    // before the module is used.
    module->Reset(false);
    return module;
}

CSoundModule::~CSoundModule() {
    if (m_services) m_services->Withdraw<ISoundChannels>(this);
    // The voices go before the output that plays them.
    m_music.reset();
    m_effects.reset();
    std::string why;
    // Closing the output here has no caller left to report a failure to, so why is discarded.
    Close(why);
}

void CSoundModule::Reset(bool) {
    // The old managers' sounds stop as they go.
    m_music.reset();
    m_effects.reset();
    m_music = std::make_shared<CSoundManager>(m_players, m_loaders, m_engine.Context().Tweens());
    m_effects = std::make_shared<CSoundManager>(m_players, m_loaders, m_engine.Context().Tweens());
    m_currentMusic = m_previousMusic = 0;
    m_channels.clear();
    m_musicRemembered = false;
    m_musicTag = CScriptBlock();
    m_effectTags.clear();
}

bool CSoundModule::Update(uint32_t) {
    // The output first, so that the voices see where their play cursors are.
    if (m_output) m_output->Pump();
    m_music->Update();
    m_effects->Update();
    SyncVolumes();
    return true;
}

void CSoundModule::SyncVolumes() {
    CVelmoraVariables& vars = m_engine.Variables();
    m_music->SetMasterVolume(vars.GetInt("s.bgmvol"));
    m_effects->SetMasterVolume(vars.GetInt("s.sevol"));
    // erase returns the next iterator, so removed channels are not advanced past twice.
    for (auto it = m_channels.begin(); it != m_channels.end();) {
        const int handle = it->second;
        if (m_effects->GetState(handle) == 0) {
            it = m_channels.erase(it);
            continue;
        }
        const std::string gainName = "s.segain." + it->first;
        // A channel's gain is only touched when its variable exists and differs from the current
        // factor, which avoids setting the same gain every frame.
        if (vars.Find(gainName)) {
            const int gain = vars.GetInt(gainName);
            if (gain != m_effects->GetFactor(handle, CSoundManager::KEY_USER_GAIN))
                m_effects->SetGain(handle, CSoundManager::KEY_USER_GAIN, gain, 0);
        }
        ++it;
    }
}

int CSoundModule::ChannelHandle(const std::string& channel) const {
    auto it = m_channels.find(channel);
    return it == m_channels.end() ? 0 : it->second;
}

bool CSoundModule::HasChannel(const std::string& channel) {
    return m_channels.count(channel) != 0;
}

int CSoundModule::ChannelState(const std::string& channel) {
    const int handle = ChannelHandle(channel);
    return handle ? m_effects->GetState(handle) : 0;
}

int CSoundModule::ChannelClock(const std::string& channel) {
    const int handle = ChannelHandle(channel);
    // A stopped or unknown channel reports 0, not the time its sound started.
    return handle && m_effects->GetState(handle) != 0 ? m_effects->GetStartTime(handle) : 0;
}

void CSoundModule::SetMute(bool mute) {
    m_music->SetMute(mute);
    m_effects->SetMute(mute);
}

void CSoundModule::SetRemembered(bool musicRemembered, const CScriptBlock& music,
                                 const std::map<std::string, CScriptBlock>& effects) {
    m_musicRemembered = musicRemembered;
    m_musicTag = music;
    m_effectTags = effects;
}

void CSoundModule::Replay() {
    // Copies: the tags run quiet and remember nothing, but keep them stable.
    const CScriptBlock music = m_musicTag;
    const std::map<std::string, CScriptBlock> effects = m_effectTags;
    if (m_musicRemembered && !music.GetName().empty()) m_engine.Executor().RunTag(music, true);
    for (const auto& [channel, tag] : effects)
        if (!tag.GetName().empty()) m_engine.Executor().RunTag(tag, true);
}

bool CSoundModule::SyncScene(CSerializer& s) {
    const bool reading = s.IsReading();
    SLoadedScene read;
    // The same steps write the module's own state or read into a local scene; the module's state
    // is untouched while reading.
    std::map<std::string, CScriptBlock>& effects = reading ? read.effects : m_effectTags;
    // The effects by channel; an empty tag replays as nothing.
    if (s.BeginObject(KeyOf(ESlotKey::EFFECTS))) {
        uint32_t count = static_cast<uint32_t>(effects.size());
        // SyncCount gets a minimum size per entry; the entries are only visited when it returns
        // false. When writing, it walks the map in key order alongside i.
        if (!s.SyncCount(count, 4 + kMinSavedTagSize)) {
            auto it = effects.begin();
            for (uint32_t i = 0; i < count; ++i) {
                std::string channel = reading ? std::string() : it->first;
                CScriptBlock tag;
                CScriptBlock& entry = reading ? tag : (it++)->second;
                if (s.SyncString(0, channel) || s.SyncObject(0, entry)) break;
                // A repeated channel name in the record keeps the last tag read for it.
                if (reading) effects[channel] = std::move(tag);
            }
        }
        s.EndObject();
    }
    bool& remembered = reading ? read.musicRemembered : m_musicRemembered;
    s.SyncBool(KeyOf(ESlotKey::MUSIC_REMEMBERED), remembered);
    // The music tag is in the record only when remembered is true, so reading it depends on the
    // bool read just before.
    if (remembered) s.SyncObject(KeyOf(ESlotKey::MUSIC), reading ? read.music : m_musicTag);
    if (!reading) return false;
    // A failed read leaves an empty scene, so ReplayScene then plays nothing.
    m_loaded = s.Failed() ? SLoadedScene() : std::move(read);
    return s.Failed();
}

void CSoundModule::ReplayScene() {
    // Moving out and clearing m_loaded makes a second ReplayScene play nothing.
    const SLoadedScene loaded = std::move(m_loaded);
    m_loaded = SLoadedScene();
    // Only the tags that remember music and effects can be in the record.
    auto music = [](const std::string& n) { return n == "splay" || n == "sfadein" || n == "sxfade"; };
    auto effect = [](const std::string& n) { return n == "seplay" || n == "sefadein"; };
    SetRemembered(loaded.musicRemembered, loaded.music, loaded.effects);
    // The third argument says whether the tag's name is one of the tags listed above for its kind.
    if (m_musicRemembered) ReplayRecordedTag(m_engine, m_musicTag, music(m_musicTag.GetName()));
    const std::map<std::string, CScriptBlock> effects = m_effectTags;
    for (const auto& [channel, tag] : effects) ReplayRecordedTag(m_engine, tag, effect(tag.GetName()));
}

bool CSoundModule::Close(std::string& why) {
    if (!m_output) return false;
    const bool failed = m_output->Close(why);
    // Dropping the output makes a second Close return false without closing again.
    m_output.reset();
    return failed;
}

}  // namespace velmora
