#include "speech/speech_dispatcher.h"

#include <libspeechd.h>

#include <cstdlib>

namespace velmora {

namespace {

class CSpeechDispatcher : public ISpeech {
public:
    explicit CSpeechDispatcher(SPDConnection* connection) : m_connection(connection) {}
    ~CSpeechDispatcher() override { spd_close(m_connection); }

    bool Speak(const std::string& text, const std::string& language, bool interrupt,
               std::string& why) override {
        if (interrupt) spd_cancel(m_connection);
        if (spd_set_language(m_connection, language.c_str()) != 0) {
            why = "speech-dispatcher has no voice for \"" + language + "\"";
            return true;
        }
        if (spd_say(m_connection, SPD_TEXT, text.c_str()) < 0) {
            why = "speech-dispatcher refused the text";
            return true;
        }
        return false;
    }
    void Stop() override { spd_cancel(m_connection); }
    const char* Name() const override { return "speech-dispatcher"; }

private:
    SPDConnection* m_connection;
};

}  // namespace

std::unique_ptr<ISpeech> OpenSpeechDispatcher(std::string& why) {
    char* error = nullptr;
    // Started on demand as speech-dispatcher's clients do, when it is installed.
    SPDConnection* connection = spd_open2("velmora", "main", nullptr, SPD_MODE_SINGLE, nullptr, 1, &error);
    if (!connection) {
        why = std::string("speech-dispatcher: ") + (error ? error : "no answer");
        std::free(error);
        return nullptr;
    }
    std::free(error);
    return std::make_unique<CSpeechDispatcher>(connection);
}

}  // namespace velmora
