// The espeak-ng back ends: its own audio output, or its samples written into
// a WAV file. espeak-ng has one synthesizer per process, so only one of them
// can be open at a time, and all of a process's to the same output.
#pragma once

#include <memory>
#include <string>

#include "speech/speech.h"

namespace velmora {

// wavFile empty: espeak-ng plays through its own audio output. Otherwise
// every text is synthesized whole, in turn, into that 16-bit mono WAV file,
// which is valid after each text. Null, with why set, on failure.
std::unique_ptr<ISpeech> OpenEspeak(const std::string& wavFile, std::string& why);

}  // namespace velmora
