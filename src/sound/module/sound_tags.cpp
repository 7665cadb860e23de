// The sound tags: music on the music manager (splay, sxfade, sstop, ...),
// effects and voices on the effect manager by channel name (seplay, voice,
// sestop, ...), the sound-finish handlers and the get_sound_info query.
#include <string>

#include "script/engine_services.h"
#include "script/font_attributes.h"
#include "script/handler_attributes.h"
#include "script/message_text.h"
#include "script/velmora.h"
#include "script/velmora_variables.h"
#include "sound/module/sound_module.h"
#include "sound/sound_manager.h"

namespace velmora {

namespace {

using TCall = TTagCall<CSoundModule>;

const char kCannotLoad[] = "指定されたファイルは見つからないか、非対応形式です。";

}  // namespace

struct CSoundModule::STags {
    // gain and pan of a play tag, when it has them, at once.
    static void ApplyGainAndPan(const TCall& c, CSoundManager& manager, int handle) {
        if (c.Has("gain")) manager.SetGain(handle, CSoundManager::KEY_GAIN, c.Int("gain"), 0);
        if (c.Has("pan")) manager.SetPan(handle, c.Int("pan"), 0);
    }

    static bool MusicLoops(const TCall& c) { return c.Text("loop") != "0" || !c.Has("loop"); }

    static void RememberMusic(const TCall& c) {
        CSoundModule& s = c.state;
        if (MusicLoops(c)) {
            s.m_musicRemembered = true;
            s.m_musicTag = c.tag;
        } else {
            s.m_musicRemembered = false;
        }
    }

    // splay, sfadein
    static void Play(const TCall& c) {
        CSoundModule& s = c.state;
        CVelmora& e = c.engine;
        if (!e.Executor().IsDebugSkipping()) {
            CSoundManager& music = *s.m_music;
            music.Stop(s.m_currentMusic, 0);
            music.Stop(s.m_previousMusic, 0);
            s.m_currentMusic = music.Load(c.Text("file"), false);
            s.m_previousMusic = 0;
            if (s.m_currentMusic == 0) return c.Log(1, kCannotLoad);
            ApplyGainAndPan(c, music, s.m_currentMusic);
            music.Play(s.m_currentMusic, c.Int("time"), MusicLoops(c));
        }
        if (!c.quiet) RememberMusic(c);
    }

    // sfadeout, sstop
    static void Stop(const TCall& c) {
        CSoundModule& s = c.state;
        s.m_music->Stop(s.m_currentMusic, c.Int("time"));
        if (!c.quiet) s.m_musicRemembered = false;
    }

    static void CrossFade(const TCall& c) {
        CSoundModule& s = c.state;
        if (!c.engine.Executor().IsDebugSkipping()) {
            CSoundManager& music = *s.m_music;
            const int time = c.Int("time");
            music.Stop(s.m_previousMusic, 0);
            s.m_previousMusic = s.m_currentMusic;
            s.m_currentMusic = music.Load(c.Text("file"), false);
            music.Stop(s.m_previousMusic, time);
            if (s.m_currentMusic == 0) return c.Log(1, kCannotLoad);
            ApplyGainAndPan(c, music, s.m_currentMusic);
            music.Play(s.m_currentMusic, time, MusicLoops(c));
        }
        if (!c.quiet) RememberMusic(c);
    }

    static void Fade(const TCall& c) {
        CSoundModule& s = c.state;
        s.m_music->SetGain(s.m_currentMusic, CSoundManager::KEY_GAIN, c.Int("gain"), c.Int("time"));
        if (!c.quiet) s.m_musicTag.Set("gain", c.Text("gain"));
    }

    static void Pan(const TCall& c) {
        CSoundModule& s = c.state;
        s.m_music->SetPan(s.m_currentMusic, c.Int("pan"), c.Int("time"));
        if (!c.quiet) s.m_musicTag.Set("pan", c.Text("pan"));
    }

    // seplay, sefadein; voice plays through it too.
    static void PlayEffect(const TCall& c, bool quiet) {
        CSoundModule& s = c.state;
        CVelmora& e = c.engine;
        const std::string& channel = c.Text("id");
        const bool loop = c.Has("loop") && c.Text("loop") != "0";
        if (!e.Executor().IsDebugSkipping()) {
            CSoundManager& effects = *s.m_effects;
            if (const int old = s.ChannelHandle(channel)) effects.Stop(old, 0);
            if (c.Int("skippable") != 0 && e.Executor().IsSkipping()) return;
            const int handle = effects.Load(c.Text("file"), !loop);
            if (handle == 0) return c.Log(1, kCannotLoad);
            s.m_channels[channel] = handle;
            ApplyGainAndPan(c, effects, handle);
            const std::string gainName = "s.segain." + channel;
            if (e.Variables().Find(gainName))
                effects.SetGain(handle, CSoundManager::KEY_USER_GAIN, e.Variables().GetInt(gainName), 0);
            effects.Play(handle, c.Int("time"), loop);
        }
        if (!quiet) s.m_effectTags[channel] = loop ? c.tag : CScriptBlock();
    }

    static void PlayEffectTag(const TCall& c) { PlayEffect(c, c.quiet); }

    // sefadeout, sestop
    static void StopEffect(const TCall& c) {
        CSoundModule& s = c.state;
        const std::string& channel = c.Text("id");
        if (const int handle = s.ChannelHandle(channel)) s.m_effects->Stop(handle, c.Int("time"));
        if (!c.quiet) s.m_effectTags.erase(channel);
    }

    static void FadeEffect(const TCall& c) {
        CSoundModule& s = c.state;
        const std::string& channel = c.Text("id");
        if (const int handle = s.ChannelHandle(channel))
            s.m_effects->SetGain(handle, CSoundManager::KEY_GAIN, c.Int("gain"), c.Int("time"));
        if (!c.quiet) s.m_effectTags[channel].Set("gain", c.Text("gain"));
    }

    static void PanEffect(const TCall& c) {
        CSoundModule& s = c.state;
        const std::string& channel = c.Text("id");
        if (const int handle = s.ChannelHandle(channel))
            s.m_effects->SetPan(handle, c.Int("pan"), c.Int("time"));
        if (!c.quiet) s.m_effectTags[channel].Set("pan", c.Text("pan"));
    }

    // A voice plays as an effect and stays with the text it speaks, so that
    // the page can replay it; a loaded game does not replay it.
    static void Voice(const TCall& c) {
        if (c.quiet) return;
        PlayEffect(c, false);
        c.engine.Services().Get<IMessageText>().RecordTag(c.tag);
    }

    static void VoiceEnd(const TCall& c) {
        if (!c.quiet) c.engine.Services().Get<IMessageText>().RecordTag(c.tag);
    }

    // With id, the effect on that channel; without, the current music. The
    // sound must exist when the tag runs.
    static CSoundManager* FinishTarget(const TCall& c, int& handle) {
        CSoundModule& s = c.state;
        if (!c.Has("id")) {
            handle = s.m_currentMusic;
            return s.m_music.get();
        }
        handle = s.ChannelHandle(c.Text("id"));
        return s.m_effects.get();
    }

    static void SetOnSoundFinish(const TCall& c) {
        int handle = 0;
        CSoundManager* manager = FinishTarget(c, handle);
        if (handle == 0 || !manager->Has(handle)) {
            c.Log(2, "終了を待つ音声が再生されていないため、ハンドラは設定されません。");
            return;
        }
        CVelmora* e = &c.engine;
        const CScriptBlock handler = e->Executor().HandlerBlock(c.tag);
        manager->SetOnFinish(handle, [e, handler] { e->Executor().DispatchHandler(-1, true, handler); });
    }

    static void DelOnSoundFinish(const TCall& c) {
        int handle = 0;
        CSoundManager* manager = FinishTarget(c, handle);
        manager->ClearOnFinish(handle);
    }
};

void CSoundModule::SoundInfo(const CTagCall& c) {
    CVelmoraVariables& vars = m_engine.Variables();
    const std::string& name = c.Text("name");
    const auto write = [&](const std::string& prefix, CSoundManager& manager, int handle) {
        vars.SetInt(prefix + ".playing", manager.GetState(handle));
        vars.SetInt(prefix + ".gain", manager.GetGain(handle));
        vars.SetInt(prefix + ".pan", manager.GetPan(handle));
    };
    if (c.Has("id")) {
        const int handle = ChannelHandle(c.Text("id"));
        if (handle == 0)
            vars.SetInt(name + ".playing", 0);
        else
            write(name, *m_effects, handle);
        return;
    }
    write(name, *m_music, m_currentMusic);
    vars.SetInt(name + ".size", static_cast<int>(m_channels.size()));
    int position = 0;
    for (const auto& [channel, handle] : m_channels) {
        const std::string prefix = name + "." + std::to_string(position++);
        vars.SetString(prefix + ".id", channel);
        write(prefix, *m_effects, handle);
    }
}

CModuleDescriptor CSoundModule::Describe() {
    using T = EAttributeType;
    // clang-format off
    static const TTagRow<CSoundModule> kSoundTags[] = {
        {"splay", STags::Play, "plays music, stopping the music playing",
         {{"file", T::FILE, "", "the sound"},
          {"loop", T::FLAG, "1", "loop; 0 plays once"},
          {"gain", T::INT, "", "the gain in thousandths; unchanged when missing"},
          {"pan", T::INT, "", "-1000 left to 1000 right; unchanged when missing"},
          {"time", T::INT, "0", "the fade-in in milliseconds"}}},
        {"sfadein", STags::Play, "fades music in, stopping the music playing",
         {{"file", T::FILE, "", "the sound"},
          {"loop", T::FLAG, "1", "loop; 0 plays once"},
          {"gain", T::INT, "", "the gain in thousandths; unchanged when missing"},
          {"pan", T::INT, "", "-1000 left to 1000 right; unchanged when missing"},
          {"time", T::INT, "0", "the fade-in in milliseconds"}}},
        {"sfadeout", STags::Stop, "fades the music out",
         {{"time", T::INT, "0", "the fade-out in milliseconds"}}},
        {"sstop", STags::Stop, "stops the music",
         {{"time", T::INT, "0", "the fade-out in milliseconds"}}},
        {"sxfade", STags::CrossFade, "fades from the music playing to new music",
         {{"file", T::FILE, "", "the new music"},
          {"loop", T::FLAG, "1", "loop; 0 plays once"},
          {"gain", T::INT, "", "the gain in thousandths; unchanged when missing"},
          {"pan", T::INT, "", "-1000 left to 1000 right; unchanged when missing"},
          {"time", T::INT, "0", "the fade-out of the old and fade-in of the new music in milliseconds"}}},
        {"sfade", STags::Fade, "changes the music's gain over a time",
         {{"gain", T::INT, "0", "the gain in thousandths"},
          {"time", T::INT, "0", "milliseconds"}}},
        {"span", STags::Pan, "changes the music's pan over a time",
         {{"pan", T::INT, "0", "-1000 left to 1000 right"},
          {"time", T::INT, "0", "milliseconds"}}},
        {"seplay", STags::PlayEffectTag, "plays a sound effect on a channel, stopping the sound on it",
         {{"id", T::TEXT, "", "the channel"},
          {"file", T::FILE, "", "the sound"},
          {"loop", T::FLAG, "0", "loop instead of playing once"},
          {"skippable", T::INT, "0", "not 0: not played while skipping"},
          {"gain", T::INT, "", "the gain in thousandths; unchanged when missing"},
          {"pan", T::INT, "", "-1000 left to 1000 right; unchanged when missing"},
          {"time", T::INT, "0", "the fade-in in milliseconds"}}},
        {"sefadein", STags::PlayEffectTag, "fades a sound effect in on a channel, stopping the sound on it",
         {{"id", T::TEXT, "", "the channel"},
          {"file", T::FILE, "", "the sound"},
          {"loop", T::FLAG, "0", "loop instead of playing once"},
          {"skippable", T::INT, "0", "not 0: not played while skipping"},
          {"gain", T::INT, "", "the gain in thousandths; unchanged when missing"},
          {"pan", T::INT, "", "-1000 left to 1000 right; unchanged when missing"},
          {"time", T::INT, "0", "the fade-in in milliseconds"}}},
        {"sefadeout", STags::StopEffect, "fades out the sound of a channel",
         {{"id", T::TEXT, "", "the channel"},
          {"time", T::INT, "0", "the fade-out in milliseconds"}}},
        {"sestop", STags::StopEffect, "stops the sound of a channel",
         {{"id", T::TEXT, "", "the channel"},
          {"time", T::INT, "0", "the fade-out in milliseconds"}}},
        {"sefade", STags::FadeEffect, "changes the gain of a channel's sound over a time",
         {{"id", T::TEXT, "", "the channel"},
          {"gain", T::INT, "0", "the gain in thousandths"},
          {"time", T::INT, "0", "milliseconds"}}},
        {"sepan", STags::PanEffect, "changes the pan of a channel's sound over a time",
         {{"id", T::TEXT, "", "the channel"},
          {"pan", T::INT, "0", "-1000 left to 1000 right"},
          {"time", T::INT, "0", "milliseconds"}}},
        {"voice", STags::Voice, "plays a voice on a channel and keeps it with the text it speaks, for the backlog",
         {{"id", T::TEXT, "", "the channel"},
          {"file", T::FILE, "", "the sound"},
          {"loop", T::FLAG, "0", "loop instead of playing once"},
          {"skippable", T::INT, "0", "not 0: not played while skipping"},
          {"gain", T::INT, "", "the gain in thousandths; unchanged when missing"},
          {"pan", T::INT, "", "-1000 left to 1000 right; unchanged when missing"},
          {"time", T::INT, "0", "the fade-in in milliseconds"},
          // The backlog styles the voiced text with these.
          VELMORA_FONT_ATTRIBUTES}},
        {"/voice", STags::VoiceEnd, "ends the text the last voice speaks"},
        // The handler hands every attribute of the tag on to the tag named by handler.
        {"setonsoundfinish", STags::SetOnSoundFinish, "sets what runs when a sound played once ends",
         {{"id", T::TEXT, "", "the channel; the music when missing"},
          VELMORA_HANDLER_ATTRIBUTES}, true},
        {"delonsoundfinish", STags::DelOnSoundFinish, "removes what runs when a sound ends",
         {{"id", T::TEXT, "", "the channel; the music when missing"}}},
    };
    static const TTagRow<CSoundModule> kQueries[] = {
        {"get_sound_info", [](const TCall& c) { c.state.SoundInfo(c); },
         "the state of a channel's sound, or of the music and every channel, under name (.playing, .gain, .pan)",
         {{"id", T::TEXT, "", "the channel; the music and every channel as an array when missing"}}},
    };
    // clang-format on
    return std::move(CModuleDescriptor("sound")
                         .Tags<CSoundModule>(*this, kSoundTags)
                         .VarOperations<CSoundModule>(*this, kQueries));
}

void CSoundModule::Connect(CEngineServices& services, CEngineEvents&) {
    m_services = &services;
    services.Offer<ISoundChannels>(this);
}

bool CSoundModule::HoldsWait(const CCaret& caret) {
    return !caret.waitAppear && !caret.waitDisappear && !caret.waitSound.empty() &&
           ChannelState(caret.waitSound) != 0;
}

}  // namespace velmora
