/*
 * Converts paths between the engine's backslash form and the system's slash and UTF-8 form, and
 * confines paths that scripts give to a folder. JailedNativePath converts the path, joins a
 * relative path to base, normalizes it and compares it lexically with the folder. SaveFolderPath
 * and OutsideSaveFolderNote apply it to the save folder and to the log note.
 */
#include "core/native_path.h"

#include <cctype>
#include <filesystem>

#include "core/charset.h"
#include "core/encoding.h"

namespace velmora {

namespace {

std::string ReplaceSeparator(std::string_view path, int charset, char from, char to) {
    std::string out;
    out.reserve(path.size());
    for (size_t i = 0; i < path.size();) {
        // Steps a whole character at a time, so a separator byte inside a multi-byte character is
        // copied, not replaced.
        size_t n = CharLengthAt(charset, path, i);
        if (n == 1 && path[i] == from)
            out += to;
        else
            out.append(path.substr(i, n));
        i += n;
    }
    return out;
}

// "C:" and "C:name" name a drive of another system; here they would be a
// folder of that name, which no game means.
bool StartsWithDrive(const std::string& path) {
    return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

std::filesystem::path WithoutTrailingSeparators(const std::string& path) {
    size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    return std::filesystem::path(path.substr(0, end)).lexically_normal();
}

}  // namespace

std::string ToNativePath(std::string_view enginePath, int charset) {
    return EngineToUtf8(ReplaceSeparator(enginePath, charset, '\\', '/'), charset);
}

std::string NormalizeSeparators(std::string_view path, int charset) {
    return ReplaceSeparator(path, charset, '/', '\\');
}

bool JailedNativePath(std::string_view enginePath, int charset, const std::string& base,
                      const std::string& folder, std::string& nativePath) {
    const std::string native = ToNativePath(enginePath, charset);
    if (StartsWithDrive(native)) return true;
    std::filesystem::path path(native);
    if (path.is_relative()) path = std::filesystem::path(base) / path;
    path = path.lexically_normal();
    const std::filesystem::path inside = path.lexically_relative(WithoutTrailingSeparators(folder));
    // Example with folder "/g/save": "/g/save/a" gives "a" and passes. "/g/other" gives
    // "../other", "/g/save" gives ".", and a path with a different root gives an empty result; all
    // three are refused.
    if (inside.empty() || inside == "." || *inside.begin() == "..") return true;
    // nativePath is written only when the path is accepted.
    nativePath = path.string();
    return false;
}

bool SaveFolderPath(const SGameConfig& config, std::string_view enginePath, int charset, EWriteBase base,
                    std::string& nativePath) {
    return JailedNativePath(enginePath, charset,
                            base == EWriteBase::SAVE_FOLDER ? config.saveDataPath : config.gameDataPath,
                            config.saveDataPath, nativePath);
}

std::string OutsideSaveFolderNote(std::string_view enginePath, int charset, bool reading) {
    // The path is already in the engine charset; only the fixed note is converted from UTF-8,
    // picked by reading.
    return "(" + std::string(enginePath) +
           Utf8ToEngine(reading ? ": セーブフォルダーの外からは読み込めません)"
                                : ": セーブフォルダーの外には書き込めません)",
                        charset);
}

}  // namespace velmora
