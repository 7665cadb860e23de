// Operating-system services that are not about windows: the executable's
// path, the working directory, special folders and native libraries.
#pragma once

#include <string>

namespace velmora {

// Full path of the running executable ("/usr/games/velmora"); empty when unknown.
std::string GetExecutablePath();

// Returns true on failure.
bool SetWorkingDirectory(const std::string& path);

// The folder that stands for a Windows CSIDL number on this system (XDG base
// and user directories). Returns true on failure (a number with no meaning here).
bool GetSpecialFolderPath(int csidl, std::string& path);

// Opens a URL or file with the desktop's default handler (xdg-open, started
// directly, never through a shell). Returns true on failure; a target that
// starts with '-' is refused so that it cannot pass for an option.
bool OpenWithDefaultHandler(const std::string& target);

// A native library loaded with dlopen; unloaded when the object goes.
class CNativeLibrary {
public:
    CNativeLibrary() = default;
    CNativeLibrary(const CNativeLibrary&) = delete;
    CNativeLibrary& operator=(const CNativeLibrary&) = delete;
    ~CNativeLibrary() { Unload(); }

    // Returns true on failure; LastError() says why.
    bool Load(const std::string& path);
    void Unload();
    void* Symbol(const std::string& name) const;
    bool IsLoaded() const { return m_handle != nullptr; }
    const std::string& LastError() const { return m_error; }

private:
    void* m_handle = nullptr;
    mutable std::string m_error;
};

}  // namespace velmora
