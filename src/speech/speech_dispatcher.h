// The speech-dispatcher back end: the desktop's speech service, with the
// player's own voice and rate settings.
#pragma once

#include <memory>
#include <string>

#include "speech/speech.h"

namespace velmora {

// Null, with why set, when the daemon does not answer (nor can be started).
std::unique_ptr<ISpeech> OpenSpeechDispatcher(std::string& why);

}  // namespace velmora
