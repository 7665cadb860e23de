/*
 * Maps engine requests onto Linux and XDG desktop conventions: the executable's path and open
 * files' paths from /proc links, folders from environment variables and the user-dirs file,
 * xdg-open for default handlers, and getrandom for random bytes. The functions share no state and
 * read the environment or kernel afresh on each call. Each bool result is true on failure.
 */
#include "platform/system.h"

#include <spawn.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace velmora {

std::string GetExecutablePath() {
    std::vector<char> buffer(4096);
    // readlink writes no terminator, so the string is built from the length it returns; one byte
    // is held back from the buffer, and -1 on error gives an empty path.
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return {};
    return std::string(buffer.data(), static_cast<size_t>(n));
}

namespace {

std::string Home() {
    const char* home = std::getenv("HOME");
    // An unset or empty HOME falls back to /tmp.
    return home && *home ? home : "/tmp";
}

std::string EnvOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    // Only absolute values count: an unset, empty or relative variable yields the fallback.
    return value && *value == '/' ? std::string(value) : fallback;
}

std::string DataHome() {
    return EnvOr("XDG_DATA_HOME", Home() + "/.local/share");
}
std::string ConfigHome() {
    return EnvOr("XDG_CONFIG_HOME", Home() + "/.config");
}

// A user directory from user-dirs.dirs (XDG_DOCUMENTS_DIR="$HOME/Documents").
std::string UserDir(const std::string& key, const std::string& fallback) {
    std::ifstream in(ConfigHome() + "/user-dirs.dirs");
    std::string line;
    const std::string prefix = key + "=\"";
    while (std::getline(in, line)) {
        // A line shorter than the prefix fails the compare first, so back() is never read on an
        // empty line; the value must also end with the closing quote.
        if (line.compare(0, prefix.size(), prefix) != 0 || line.back() != '"') continue;
        std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
        // Only a leading $HOME is expanded: with HOME=/home/a, "$HOME/Music" becomes
        // /home/a/Music; a value still relative after this is skipped.
        if (value.compare(0, 5, "$HOME") == 0) value = Home() + value.substr(5);
        if (!value.empty() && value[0] == '/') return value;
    }
    // A missing file or key gives HOME plus the folder name, such as /home/a/Documents.
    return Home() + "/" + fallback;
}

}  // namespace

bool GetSpecialFolderPath(int csidl, std::string& path) {
    // Common and per-user numbers share one folder here; an unknown number returns true and leaves
    // path unchanged.
    switch (csidl) {
        case 0x00:  // desktop
        case 0x10:  // desktop directory
        case 0x19:  // common desktop directory
            path = UserDir("XDG_DESKTOP_DIR", "Desktop");
            return false;
        case 0x02:  // programs
        case 0x17:  // common programs
            path = DataHome() + "/applications";
            return false;
        case 0x05:  // my documents
        case 0x2E:  // common documents
            path = UserDir("XDG_DOCUMENTS_DIR", "Documents");
            return false;
        case 0x07:  // startup
        case 0x18:  // common startup
            path = ConfigHome() + "/autostart";
            return false;
        case 0x0D:  // my music
            path = UserDir("XDG_MUSIC_DIR", "Music");
            return false;
        case 0x0E:  // my video
            path = UserDir("XDG_VIDEOS_DIR", "Videos");
            return false;
        case 0x14:  // fonts
            path = DataHome() + "/fonts";
            return false;
        case 0x15:  // templates
            path = UserDir("XDG_TEMPLATES_DIR", "Templates");
            return false;
        case 0x1A:  // application data
        case 0x1C:  // local application data
        case 0x23:  // common application data
            path = DataHome();
            return false;
        case 0x24:  // Windows directory
            path = "/usr";
            return false;
        case 0x25:  // system directory
        case 0x29:  // system (x86)
            path = "/usr/lib";
            return false;
        case 0x26:  // program files
        case 0x2A:  // program files (x86)
            path = "/opt";
            return false;
        case 0x27:  // my pictures
            path = UserDir("XDG_PICTURES_DIR", "Pictures");
            return false;
        case 0x28:  // profile
            path = Home();
            return false;
        default:
            return true;
    }
}

bool OpenWithDefaultHandler(const std::string& target) {
    if (target.empty() || target[0] == '-') return true;
    const char* argv[] = {"xdg-open", target.c_str(), nullptr};
    pid_t pid;
    // posix_spawnp searches PATH for xdg-open and passes the current environment on to it.
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
        return true;
    // Some handlers keep xdg-open waiting until they close: reap it aside.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return false;
}

bool SecureRandomBytes(void* buffer, size_t size) {
    auto* out = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        // getrandom may return fewer bytes than asked or be cut short by a signal, so the loop
        // advances by what came back and retries on EINTR.
        const ssize_t n = getrandom(out, size, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return true;
        }
        out += n;
        size -= size_t(n);
    }
    return false;
}

bool RealPathOfOpenFile(int descriptor, std::string& path) {
    if (descriptor < 0) return true;
    // The kernel names the file the descriptor holds, links resolved.
    std::error_code ec;
    const std::filesystem::path target =
        std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(descriptor), ec);
    // The /proc link names of pipes and sockets are not absolute paths, so they count as failure.
    if (ec || !target.is_absolute()) return true;
    path = target.string();
    return false;
}

}  // namespace velmora
