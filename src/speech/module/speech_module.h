// Self-voicing as an engine module: reads each page's text aloud as it
// begins to appear (and links under the pointer, and dialogs), in the text's
// language, for players who cannot read the screen. The system variable
// s.selfvoicing turns it on (system.ini SELF_VOICING gives its first value;
// system.dat keeps the player's choice), and so does the self-voicing role
// (V by default, which saves the choice at once). Nothing is read while
// skipping. The back end is made the first time something is read; without
// one the game goes on silently and says so once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "script/engine_module.h"
#include "script/read_aloud.h"
#include "speech/speech.h"

namespace velmora {

class CVelmora;

class CSpeechModule : public IEngineModule, public IReadAloud {
public:
    // Makes the back end (null, with why set, when none can speak).
    using CFactory = std::function<std::unique_ptr<ISpeech>(std::string& why)>;
    static constexpr const char* kVariable = "s.selfvoicing";

    CSpeechModule(CVelmora& engine, CFactory factory);
    ~CSpeechModule() override;

    // No tags; it offers the reading of shown text.
    CModuleDescriptor Describe() override;
    void Connect(CEngineServices& services, CEngineEvents& events) override;
    // At boot s.selfvoicing starts as system.ini says, unless it is set.
    void Reset(bool reload) override;
    // The role toggles self-voicing; turning it off or starting to skip
    // stops the voice.
    bool Update(uint32_t frameTime) override;

    void Say(const std::string& text, bool interrupt) override;
    bool On() const;

private:
    // The back end, made on first use; null when there is none.
    ISpeech* Speech();

    CVelmora& m_engine;
    CFactory m_factory;
    std::unique_ptr<ISpeech> m_speech;
    bool m_tried = false;
    bool m_wasOn = false;
    bool m_wasSkipping = false;
    // system.ini SELF_VOICING_LANGUAGE: one voice for every text.
    std::string m_language;
};

}  // namespace velmora
