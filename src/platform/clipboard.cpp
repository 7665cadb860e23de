/*
 * Sends clipboard reads and writes to SDL, or in a headless run to one process-wide string that
 * keeps its text between calls.
 */
#include "platform/clipboard.h"

#include <SDL.h>

#include "platform/platform.h"

namespace velmora {

namespace {

std::string& HeadlessClipboard() {
    static std::string text;
    return text;
}

}  // namespace

bool WriteClipboardText(IPlatform& platform, const std::string& utf8) {
    if (platform.IsHeadless()) {
        HeadlessClipboard() = utf8;
        // A headless write cannot fail, so it returns false for success.
        return false;
    }
    return SDL_SetClipboardText(utf8.c_str()) != 0;
}

std::string ReadClipboardText(IPlatform& platform) {
    if (platform.IsHeadless()) return HeadlessClipboard();
    char* text = SDL_GetClipboardText();
    if (!text) return std::string();
    std::string out = text;
    // SDL's string is copied, then released with SDL_free.
    SDL_free(text);
    return out;
}

}  // namespace velmora
