/*
 * Chooses a speech back end in a fixed order, and guesses a text's voice language from its
 * characters. CreateSpeech tries the file output first, then speech-dispatcher, then espeak-ng's
 * audio output, and joins both reasons when neither opens.
 */
#include "speech/speech.h"

#include <cstdint>

#include "speech/espeak_speech.h"
#include "speech/speech_dispatcher.h"

namespace velmora {

std::unique_ptr<ISpeech> CreateSpeech(const std::string& wavFile, bool audio, std::string& why) {
    // A file name means espeak-ng into that file, even when audio is off.
    if (!wavFile.empty()) return OpenEspeak(wavFile, why);
    if (!audio) {
        why = "no audio output in this run";
        return nullptr;
    }
    std::string dispatcher;
    if (auto speech = OpenSpeechDispatcher(dispatcher)) return speech;
    std::string espeak;
    if (auto speech = OpenEspeak(std::string(), espeak)) return speech;
    // Both reasons, each already naming its back end, separated by "; ".
    why = dispatcher + "; " + espeak;
    return nullptr;
}

// Decodes UTF-8 by hand and returns "ja" at the first kana or kanji code point. Lead bytes are
// judged by their high bits, and a sequence cut short by the end of the string is taken one byte
// at a time.
std::string SpeechLanguage(const std::string& utf8) {
    for (size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        uint32_t code = b;
        size_t length = 1;
        if (b >= 0xF0 && i + 3 < utf8.size()) {
            code = (b & 0x07u) << 18 | (utf8[i + 1] & 0x3Fu) << 12 | (utf8[i + 2] & 0x3Fu) << 6 |
                   (utf8[i + 3] & 0x3Fu);
            length = 4;
        } else if (b >= 0xE0 && i + 2 < utf8.size()) {
            // e.g. E3 81 82 gives 0x3000 | 0x40 | 0x02 = 0x3042, a kana, so the result is "ja".
            code = (b & 0x0Fu) << 12 | (utf8[i + 1] & 0x3Fu) << 6 | (utf8[i + 2] & 0x3Fu);
            length = 3;
        } else if (b >= 0xC0 && i + 1 < utf8.size()) {
            code = (b & 0x1Fu) << 6 | (utf8[i + 1] & 0x3Fu);
            length = 2;
        }
        i += length;
        const bool kana = (code >= 0x3040 && code <= 0x30FF) || (code >= 0x31F0 && code <= 0x31FF) ||
                          (code >= 0xFF66 && code <= 0xFF9F);
        const bool kanji = (code >= 0x3400 && code <= 0x4DBF) || (code >= 0x4E00 && code <= 0x9FFF) ||
                           (code >= 0xF900 && code <= 0xFAFF) || (code >= 0x20000 && code <= 0x2FA1F);
        if (kana || kanji) return "ja";
    }
    return "en";
}

}  // namespace velmora
