// Operating-system services that are not about windows: the executable's
// path, special folders and the desktop's handlers.
#pragma once

#include <string>

namespace velmora {

// Full path of the running executable ("/usr/games/velmora"); empty when unknown.
std::string GetExecutablePath();

// The folder that stands for a Windows CSIDL number on this system (XDG base
// and user directories). Returns true on failure (a number with no meaning here).
bool GetSpecialFolderPath(int csidl, std::string& path);

// Opens a URL or file with the desktop's default handler (xdg-open, started
// directly, never through a shell). Returns true on failure; a target that
// starts with '-' is refused so that it cannot pass for an option.
bool OpenWithDefaultHandler(const std::string& target);

}  // namespace velmora
