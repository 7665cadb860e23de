/*
 * Loads the speech-dispatcher client library at run time and wraps one connection to its daemon as
 * an ISpeech. OpenSpeechDispatcher resolves the library's functions into g_speechd and opens the
 * connection. CSpeechDispatcher then owns that connection: it sets the language, queues or cancels
 * text on it, and closes it when destroyed.
 */
#include "speech/speech_dispatcher.h"

#include <libspeechd.h>

#include <cstdlib>

#include "platform/shared_library.h"

namespace velmora {

namespace {

// The client library is opened when self-voicing starts, not with every game.
#define VELMORA_SPEECHD_FUNCTIONS(X) X(spd_cancel) X(spd_close) X(spd_open2) X(spd_say) X(spd_set_language)
// One pointer per listed function, filled by LoadSpeechd and used by every call in this file.
struct SSpeechd {
    VELMORA_SPEECHD_FUNCTIONS(VELMORA_FUNCTION_POINTER)
} g_speechd;

bool LoadSpeechd(std::string& why) {
    // Static, so the library stays loaded for the process and for every later connection.
    static CSharedLibrary speechd;
    SSpeechd& table = g_speechd;
    return speechd.OpenOnce("libspeechd.so.2", why,
                            [&table](const CSharedLibrary& library, std::string& why) {
                                VELMORA_SPEECHD_FUNCTIONS(VELMORA_RESOLVE_FUNCTION)
                                return false;
                            });
}

class CSpeechDispatcher : public ISpeech {
public:
    explicit CSpeechDispatcher(SPDConnection* connection) : m_connection(connection) {}
    ~CSpeechDispatcher() override { g_speechd.spd_close(m_connection); }

    bool Speak(const std::string& text, const std::string& language, bool interrupt,
               std::string& why) override {
        // Cancelled first, so the new text is not queued behind what is being read.
        if (interrupt) g_speechd.spd_cancel(m_connection);
        // Set for each text, since consecutive texts may need different languages.
        if (g_speechd.spd_set_language(m_connection, language.c_str()) != 0) {
            why = "speech-dispatcher has no voice for \"" + language + "\"";
            return true;
        }
        // A negative result is failure; otherwise the daemon has queued the text.
        if (g_speechd.spd_say(m_connection, SPD_TEXT, text.c_str()) < 0) {
            why = "speech-dispatcher refused the text";
            return true;
        }
        return false;
    }
    void Stop() override { g_speechd.spd_cancel(m_connection); }
    const char* Name() const override { return "speech-dispatcher"; }

private:
    SPDConnection* m_connection;
};

}  // namespace

std::unique_ptr<ISpeech> OpenSpeechDispatcher(std::string& why) {
    if (LoadSpeechd(why)) {
        // The prefix shows which back end failed when CreateSpeech joins the reasons.
        why = "speech-dispatcher: " + why;
        return nullptr;
    }
    char* error = nullptr;
    // Started on demand as speech-dispatcher's clients do, when it is installed.
    SPDConnection* connection =
        g_speechd.spd_open2("velmora", "main", nullptr, SPD_MODE_SINGLE, nullptr, 1, &error);
    if (!connection) {
        why = std::string("speech-dispatcher: ") + (error ? error : "no answer");
        // The error text belongs to the caller and is freed on both paths; free accepts null.
        std::free(error);
        return nullptr;
    }
    std::free(error);
    return std::make_unique<CSpeechDispatcher>(connection);
}

}  // namespace velmora
