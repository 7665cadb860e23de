// Operating-system services that are not about windows: the executable's
// path, special folders, the desktop's handlers, the system's random source
// and where an open file really is.
#pragma once

#include <cstddef>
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

// Fills buffer with size bytes from the system's random source, fit for
// secrets. Returns true on failure (then the bytes are not to be used).
bool SecureRandomBytes(void* buffer, size_t size);

// The absolute path, every link resolved, of the file open at descriptor:
// the file that was opened, whatever links its path went through. Returns
// true on failure.
bool RealPathOfOpenFile(int descriptor, std::string& path);

}  // namespace velmora
