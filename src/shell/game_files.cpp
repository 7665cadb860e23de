#include "shell/game_files.h"

#include <filesystem>

#include "core/charset.h"
#include "core/native_path.h"
#include "files/file_system.h"
#include "files/native_file.h"
#include "files/velmora_pack_file.h"

namespace velmora {

bool ReadGameFile(const std::shared_ptr<CFileSystem>& files, const std::string& path, std::string& data,
                  std::string& why) {
    why.clear();
    CVelmoraPackFile file(files);
    if (file.Open(path)) {
        // Found nowhere, or a loose file that is there but does not open (a
        // folder, no permission).
        const std::string native = files->InGameRoot(ToNativePath(path, files->Charset()));
        std::error_code ec;
        if (std::filesystem::exists(native, ec)) why = NativeReadProblem(native);
        return true;
    }
    if (file.ReadAll(data)) {
        why = "cannot be read to its end";
        return true;
    }
    return false;
}

bool PlainFileExists(const std::string& path) {
    return NativeReadProblem(path).empty();
}

std::string DescribeBootFailure(const std::shared_ptr<CFileSystem>& files, const std::string& boot,
                                const std::string& exePath) {
    const std::string& mainPackPath = files->MainPackPath();
    if (boot.empty()) return "system.ini: BOOT is empty";
    // The loader also tries the name with ".iet".
    std::string data, why;
    for (const std::string& name : {boot, boot + ".iet"}) {
        if (!ReadGameFile(files, name, data, why)) return std::string();
        if (!why.empty()) return name + ": " + why;
    }
    // An executable without an appended archive is the usual loose game.
    if (mainPackPath != exePath && PlainFileExists(mainPackPath) &&
        !CPackFile(files).GetArchive(mainPackPath))
        return boot + " not found: " + mainPackPath + " is not a pack archive, or it is truncated or damaged";
    return boot + " is neither in the game folder nor in its archives";
}

}  // namespace velmora
