/*
 * Loads espeak-ng at run time and wraps its one process-wide synthesizer as an ISpeech. It either
 * plays through espeak-ng's own audio output or synthesizes synchronously into a 16-bit mono WAV
 * file. OpenEspeak loads the library and starts espeak-ng once with the output the first caller
 * chose. It then makes a CEspeakSpeech, which registers itself in g_open so that the static sample
 * callback can reach it. In file mode each Speak runs the whole text through OnSamples and Write,
 * then rewrites the header. g_open, g_output and g_rate are shared by every instance, and
 * OpenEspeak allows only one instance at a time.
 */
#include "speech/espeak_speech.h"

#include <espeak-ng/speak_lib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/shared_library.h"

namespace velmora {

namespace {

// espeak-ng is opened when self-voicing starts, not with every game.
#define VELMORA_ESPEAK_FUNCTIONS(X) \
    X(espeak_Cancel) X(espeak_Initialize) X(espeak_SetSynthCallback) X(espeak_SetVoiceByName) X(espeak_Synth)
// One function pointer per listed name, filled by LoadEspeak; every espeak-ng call in this file
// goes through g_espeak.
struct SEspeak {
    VELMORA_ESPEAK_FUNCTIONS(VELMORA_FUNCTION_POINTER)
} g_espeak;

// True with why set on failure. The library object is static, so it stays loaded for the process,
// as espeak-ng is never terminated.
bool LoadEspeak(std::string& why) {
    static CSharedLibrary espeak;
    SEspeak& table = g_espeak;
    return espeak.OpenOnce("libespeak-ng.so.1", why,
                           [&table](const CSharedLibrary& library, std::string& why) {
                               VELMORA_ESPEAK_FUNCTIONS(VELMORA_RESOLVE_FUNCTION)
                               return false;
                           });
}

class CEspeakSpeech;
// The open synthesizer's owner: espeak-ng's callback carries no object.
CEspeakSpeech* g_open = nullptr;
// espeak-ng is started once for the process and never terminated: its
// terminate can wait forever on its own thread. The output it was started
// with (-1: not started) and its sample rate.
int g_output = -1;
int g_rate = 0;

// Stores v little-endian: 0x12345678 becomes 78 56 34 12.
void PutU32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (8 * i));
}

class CEspeakSpeech : public ISpeech {
public:
    // Only OpenEspeak constructs this, and it refuses while g_open is set, so no live instance is
    // overwritten here.
    CEspeakSpeech(std::FILE* file, int rate) : m_file(file), m_rate(rate) { g_open = this; }
    ~CEspeakSpeech() override {
        // Only the audio mode cancels; in file mode synthesis has finished by the time Speak
        // returns.
        if (!m_file) g_espeak.espeak_Cancel();
        if (m_file) std::fclose(m_file);
        // Cleared last, so the callback stops reaching this object and a new OpenEspeak can
        // succeed.
        g_open = nullptr;
    }

    // The 44-byte header of a 16-bit mono PCM file holding dataBytes.
    bool WriteHeader() {
        uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0,  0, 'W', 'A', 'V', 'E', 'f', 'm',
                         't', ' ', 16,  0,   0, 0, 1,  0, 1,   0,   0,   0,   0,   0,
                         0,   0,   0,   0,   2, 0, 16, 0, 'd', 'a', 't', 'a'};
        // The four stores fill the RIFF size (36 + data bytes), the sample rate, the byte rate
        // (rate × 2 for one 16-bit channel) and the data size; e.g. 22050 Hz gives 44100 bytes per
        // second.
        PutU32(h + 4, 36 + m_dataBytes);
        PutU32(h + 24, uint32_t(m_rate));
        PutU32(h + 28, uint32_t(m_rate) * 2);
        PutU32(h + 40, m_dataBytes);
        // Seeks back to the end so later samples append after the data, and flushes so the file on
        // disk is valid now; true on any failure.
        return std::fseek(m_file, 0, SEEK_SET) != 0 || std::fwrite(h, 1, sizeof h, m_file) != sizeof h ||
               std::fseek(m_file, 0, SEEK_END) != 0 || std::fflush(m_file) != 0;
    }

    // espeak-ng's synth callback hands each block to the open instance; a null block marks the end
    // and is ignored, and returning 0 lets synthesis go on.
    static int OnSamples(short* samples, int count, espeak_EVENT*) {
        if (g_open && samples && count > 0) g_open->Write(samples, size_t(count));
        return 0;
    }

    void Write(const short* samples, size_t count) {
        // The file stays below the 4 GiB a WAV header can count.
        if (m_writeFailed || m_dataBytes + count * 2 > 0xFFFFFF00u) {
            // After a failure every later block is dropped, and the next Speak reports it.
            m_writeFailed = true;
            return;
        }
        for (size_t i = 0; i < count; ++i) {
            // Two little-endian bytes per sample whatever the host order; -2 becomes FE FF.
            const auto v = uint16_t(samples[i]);
            const uint8_t le[2] = {uint8_t(v), uint8_t(v >> 8)};
            if (std::fwrite(le, 1, 2, m_file) != 2) {
                m_writeFailed = true;
                return;
            }
        }
        // Counted only once the whole block is written, so the header never counts a block that
        // failed.
        m_dataBytes += uint32_t(count * 2);
    }

    bool Speak(const std::string& text, const std::string& language, bool interrupt,
               std::string& why) override {
        // In file mode nothing is playing, so nothing is cancelled and every text is kept.
        if (interrupt && !m_file) g_espeak.espeak_Cancel();
        // The voice is set for each text, so pages can switch languages.
        if (g_espeak.espeak_SetVoiceByName(language.c_str()) != EE_OK) {
            why = "espeak-ng has no voice \"" + language + "\"";
            return true;
        }
        // size + 1 includes the terminating null.
        if (g_espeak.espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8,
                                  nullptr, nullptr) != EE_OK) {
            why = "espeak-ng could not read the text";
            return true;
        }
        // After each text the header is rewritten with the new data length.
        if (m_file && (m_writeFailed || WriteHeader())) {
            why = std::string("the speech file cannot be written (") + std::strerror(errno) + ")";
            m_writeFailed = true;
            return true;
        }
        return false;
    }

    void Stop() override {
        // A file keeps every text whole: there is nothing playing to stop.
        if (!m_file) g_espeak.espeak_Cancel();
    }
    const char* Name() const override { return m_file ? "espeak-ng (file)" : "espeak-ng"; }

private:
    std::FILE* m_file;
    int m_rate;
    uint32_t m_dataBytes = 0;
    bool m_writeFailed = false;
};

}  // namespace

std::unique_ptr<ISpeech> OpenEspeak(const std::string& wavFile, std::string& why) {
    // espeak-ng has one synthesizer, so a second instance is refused while one is alive.
    if (g_open) {
        why = "espeak-ng is already in use";
        return nullptr;
    }
    if (LoadEspeak(why)) return nullptr;
    std::FILE* file = nullptr;
    // An empty name selects audio output; otherwise the file is created or truncated before
    // espeak-ng starts.
    if (!wavFile.empty() && !(file = std::fopen(wavFile.c_str(), "wb"))) {
        why = "\"" + wavFile + "\" cannot be written (" + std::strerror(errno) + ")";
        return nullptr;
    }
    // Synchronous output makes espeak_Synth deliver its samples to the callback before returning.
    const int output = file ? AUDIO_OUTPUT_SYNCHRONOUS : AUDIO_OUTPUT_PLAYBACK;
    if (g_output < 0) {
        // Without DONT_EXIT a missing voice data folder would end the process.
        g_rate =
            g_espeak.espeak_Initialize(espeak_AUDIO_OUTPUT(output), 0, nullptr, espeakINITIALIZE_DONT_EXIT);
        // A non-positive rate means failure; g_output stays -1 so a later call can try to start it
        // again.
        if (g_rate <= 0) {
            if (file) std::fclose(file);
            why = file ? "espeak-ng cannot start (is espeak-ng-data installed?)"
                       : "espeak-ng cannot start or open an audio output";
            return nullptr;
        }
        g_output = output;
    } else if (g_output != output) {
        if (file) std::fclose(file);
        why = "espeak-ng was started for another output";
        return nullptr;
    }
    auto speech = std::make_unique<CEspeakSpeech>(file, g_rate);
    if (file) {
        // The callback is set only for file output; in playback mode espeak-ng plays the samples
        // itself.
        g_espeak.espeak_SetSynthCallback(&CEspeakSpeech::OnSamples);
        // Written at once, so even a file that never gets any text is a WAV with no data.
        if (speech->WriteHeader()) {
            why = "\"" + wavFile + "\" cannot be written (" + std::strerror(errno) + ")";
            // Returning destroys speech, which closes the file and clears g_open.
            return nullptr;
        }
    }
    return speech;
}

}  // namespace velmora
