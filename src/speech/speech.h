// Reading text aloud: one interface with back ends on speech-dispatcher (the
// desktop's speech service), espeak-ng's own audio output, and espeak-ng
// into a WAV file (for tests and recordings).
#pragma once

#include <memory>
#include <string>

namespace velmora {

class ISpeech {
public:
    virtual ~ISpeech() = default;
    // Reads text (UTF-8) with the voice of a language ("ja", "en");
    // interrupt stops what is being read first, otherwise the text is
    // queued. True on failure, with why set.
    virtual bool Speak(const std::string& text, const std::string& language, bool interrupt,
                       std::string& why) = 0;
    virtual void Stop() = 0;
    // The back end's name, for the log.
    virtual const char* Name() const = 0;
};

// wavFile not empty: espeak-ng into that file. Otherwise speech-dispatcher
// when its daemon answers, else espeak-ng's own audio output, each only
// when audio is set. Null, with why set, when nothing can speak.
std::unique_ptr<ISpeech> CreateSpeech(const std::string& wavFile, bool audio, std::string& why);

// The espeak-ng voice for a text: "ja" when it has kana or kanji, else "en".
std::string SpeechLanguage(const std::string& utf8);

}  // namespace velmora
