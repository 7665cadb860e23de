/*
 * Connects a speech back end to the engine as the IReadAloud service. Say drops text while
 * self-voicing is off or the game is skipping, picks a voice language and passes the text on. The
 * on/off state lives in the engine variable kVariable, not in the module, and SaveGlobals keeps
 * it. Update toggles it from the key role. It stops the voice on the frame where self-voicing
 * turns off or skipping starts, comparing with m_wasOn and m_wasSkipping from the frame before.
 * Speech creates the back end the first time something is read.
 */
#include "speech/module/speech_module.h"

#include <cstdio>

#include "input/input.h"
#include "input/key_config.h"
#include "script/engine_services.h"
#include "script/message_text.h"
#include "script/save_data.h"
#include "script/velmora.h"
#include "script/velmora_variables.h"

namespace velmora {

CSpeechModule::CSpeechModule(CVelmora& engine, CFactory factory)
    : m_engine(engine), m_factory(std::move(factory)) {
    // Read once; an empty value lets each text pick its language in Say.
    m_language = engine.Context().Config().selfVoicingLanguage;
}

CSpeechModule::~CSpeechModule() {
    // Withdrawn so the services never point at a destroyed module.
    m_engine.Services().Withdraw<IReadAloud>(this);
}

CModuleDescriptor CSpeechModule::Describe() {
    return CModuleDescriptor("speech");
}

void CSpeechModule::Connect(CEngineServices& services, CEngineEvents&) {
    services.Offer<IReadAloud>(this);
}

void CSpeechModule::Reset(bool) {
    CVelmoraVariables& variables = m_engine.Variables();
    // Only when the variable does not exist yet, so a value already set is not overwritten by the
    // config.
    if (!variables.Find(kVariable))
        variables.SetInt(kVariable, m_engine.Context().Config().selfVoicing ? 1 : 0);
}

bool CSpeechModule::On() const {
    return m_engine.Variables().GetInt(kVariable) != 0;
}

ISpeech* CSpeechModule::Speech() {
    // The factory runs at most once, so a missing back end is reported once and never retried.
    if (!m_tried) {
        m_tried = true;
        std::string why;
        // A null factory counts as no back end, with why left empty.
        m_speech = m_factory ? m_factory(why) : nullptr;
        if (m_speech) {
            m_engine.Log(3, m_engine.Text("self-voicing reads through ") + m_speech->Name());
        } else {
            // Once, and also outside debug mode: the player asked for a voice.
            m_engine.Log(1, m_engine.Text(("self-voicing is unavailable (" + why + ")").c_str()));
            std::fprintf(stderr, "velmora: self-voicing is unavailable (%s)\n", why.c_str());
        }
    }
    return m_speech.get();
}

bool CSpeechModule::Update(uint32_t) {
    if (m_engine.KeyConfig().RoleFired(CVelmoraKeyConfig::SelfVoicing, m_engine.Input())) {
        const bool on = !On();
        m_engine.Variables().SetInt(kVariable, on ? 1 : 0);
        m_engine.Log(3, m_engine.Text(on ? "self-voicing on" : "self-voicing off"));
        // The player's choice outlives the run (system.dat).
        if (ISaveData* saveData = m_engine.Services().Find<ISaveData>()) saveData->SaveGlobals();
        // Turned on, it reads what the page shows now.
        if (on) {
            m_wasOn = true;
            Say(m_engine.Services().Get<IMessageText>().ShownText(), true);
        }
    }
    const bool on = On(), skipping = m_engine.Executor().IsSkipping();
    // m_speech is checked directly so a back end is never created just to be stopped.
    if (m_speech && ((m_wasOn && !on) || (skipping && !m_wasSkipping))) m_speech->Stop();
    m_wasOn = on;
    m_wasSkipping = skipping;
    return true;
}

void CSpeechModule::Say(const std::string& text, bool interrupt) {
    // Nothing is read, and no back end is made, for empty text, while self-voicing is off or while
    // skipping.
    if (text.empty() || !On() || m_engine.Executor().IsSkipping()) return;
    ISpeech* speech = Speech();
    if (!speech) return;
    // e.g. text containing kana gives "ja" unless system.ini fixed the language.
    const std::string language = m_language.empty() ? SpeechLanguage(text) : m_language;
    // One log line, whatever the text's lines.
    std::string line = "self-voicing (voice " + language + "): ";
    // Newlines become " / ", so "a\nb" logs as "a / b".
    for (char c : text) {
        if (c == '\n')
            line += " / ";
        else
            line += c;
    }
    m_engine.Log(3, m_engine.Text(line.c_str()));
    std::string why;
    // A failure is logged each time but does not stop later texts from being read.
    if (speech->Speak(text, language, interrupt, why))
        m_engine.Log(1, m_engine.Text(("self-voicing failed: " + why).c_str()));
}

}  // namespace velmora
