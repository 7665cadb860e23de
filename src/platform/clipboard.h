// The system clipboard. A headless run has no desktop to share it with, so
// its clipboard lives in the process, where tests can read it back.
#pragma once

#include <string>

namespace velmora {

class IPlatform;

// Replaces the clipboard's content with text (UTF-8). Returns true on failure.
bool WriteClipboardText(IPlatform& platform, const std::string& utf8);
// The clipboard's text (UTF-8); empty when it holds none.
std::string ReadClipboardText(IPlatform& platform);

}  // namespace velmora
