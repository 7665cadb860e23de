#include "shell/startup.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "core/charset.h"
#include "core/dynamic_variables.h"
#include "core/encoding.h"
#include "core/native_path.h"
#include "files/main_pack_path.h"
#include "files/velmora_pack_file.h"
#include "platform/platform.h"
#include "platform/system.h"
#include "shell/command_line.h"
#include "shell/configuration.h"
#include "shell/game_files.h"
#include "shell/main_window.h"
#include "script/velmora.h"
#include "script/velmora_variables.h"
#include "core/json.h"

namespace velmora {

namespace {

const char* const kStartupCaption = "起動エラー";

std::string DirectoryOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseNameWithoutExtension(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string JoinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string CurrentDirectory() {
    std::error_code ec;
    std::string cwd = std::filesystem::current_path(ec).string();
    return ec ? std::string(".") : cwd;
}

std::string Absolute(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    if (ec) return path;
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// -dumpvars: every variable of the store, names sorted, values as UTF-8 text.
bool WriteVariableDump(const CVelmoraVariables& variables, const std::string& path) {
    std::map<std::string, std::string> sorted;
    for (const auto& [name, value] : variables.Variables()) sorted[name] = value.ToString();
    std::string json = "{";
    const int charset = GetEngineCharset();
    for (const auto& [name, value] : sorted) {
        if (json.size() > 1) json += ",\n";
        json += JsonString(EngineToUtf8(name, charset)) + ":" + JsonString(EngineToUtf8(value, charset));
    }
    json += "}\n";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return true;
    bool failed = std::fwrite(json.data(), 1, json.size(), f) != json.size();
    return std::fclose(f) != 0 || failed;
}

bool ParseFrameCount(const std::string& text, long long& frames) {
    if (text.empty()) return true;
    char* end = nullptr;
    frames = std::strtoll(text.c_str(), &end, 10);
    return *end != 0 || frames < 0;
}

}  // namespace

std::string ChooseGameDirectory(const std::string& gameOption, const std::string& exePath) {
    if (!gameOption.empty()) return Absolute(gameOption);
    std::string exeDir = DirectoryOf(exePath);
    const std::string candidates[] = {BaseNameWithoutExtension(exePath) + ".pfs", "root.pfs", "system.ini"};
    for (const auto& name : candidates)
        if (PlainFileExists(JoinPath(exeDir, name))) return exeDir;
    // A single-file game: the archive is appended to the executable itself.
    if (!exePath.empty() && CVelmoraPackFile().GetArchive(exePath)) return exeDir;
    return CurrentDirectory();
}

std::string ChooseMainPackPath(const std::string& exePath, const std::string& gameDir) {
    std::string own = JoinPath(gameDir, BaseNameWithoutExtension(exePath) + ".pfs");
    if (PlainFileExists(own)) return own;
    std::string root = JoinPath(gameDir, "root.pfs");
    if (PlainFileExists(root)) return root;
    return exePath;
}

std::string ResolveSaveDataPath(const std::string& gameDir, const std::string& name, int csidl) {
    if (name.empty()) return gameDir;
    if (csidl < 0) return JoinPath(gameDir, name);
    std::string folder;
    // A number with no folder here keeps saves with the user's data rather
    // than at the file-system root.
    if (GetSpecialFolderPath(csidl, folder)) GetSpecialFolderPath(0x1A, folder);
    return JoinPath(folder, name);
}

void CreateSaveDirectory(const std::string& path) {
    std::string native = ToNativePath(path, GetEngineCharset());
    std::error_code ec;
    std::filesystem::create_directories(native, ec);
    std::string dummy = JoinPath(native, "dummy");
    if (std::FILE* f = std::fopen(dummy.c_str(), "wb")) {
        std::fclose(f);
        std::remove(dummy.c_str());
    }
}

// "3,10,60" -> {3, 10, 60}; true when an entry is not a frame number.
bool ParseShotList(const std::string& text, std::vector<uint64_t>& frames) {
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = std::min(text.find(',', start), text.size());
        long long frame;
        if (ParseFrameCount(text.substr(start, comma - start), frame) || comma == start) return true;
        frames.push_back(static_cast<uint64_t>(frame));
        start = comma + 1;
    }
    return false;
}

std::string BuildBootFailureMessage(const std::string& mainPackPath, const std::string& gameDataPath,
                                    const std::string& saveDataPath, const std::string& bootPath) {
    std::string text = "起動スクリプトの読み込みに失敗しました。\n\nパックファイルパス: " + mainPackPath;
    text += PlainFileExists(mainPackPath) ? " <OK>" : " <NG>";
    text += "\nパッチファイル状況: ";
    char suffix[8];
    for (int i = 0; i < 1000; ++i) {
        std::snprintf(suffix, sizeof(suffix), ".%03d", i);
        if (PlainFileExists(mainPackPath + suffix)) text += std::to_string(i) + " ";
    }
    text += "\nホームディレクトリ: " + gameDataPath;
    text += "\nセーブディレクトリ: " + saveDataPath;
    text += "\n起動スクリプトパス: " + bootPath;
    text += "\n";
    return text;
}

int RunApplication(const std::vector<std::string>& args) {
    CDynamicVariables& store = CDynamicVariables::Instance();
    const auto arguments = ParseCommandLine(args);
    store.SetMap("ApplicationArguments", arguments);
    SetEngineCharset(CHARSET_UTF8);

    auto option = [&](const char* name) -> const std::string* {
        auto it = arguments.find(name);
        return it == arguments.end() ? nullptr : &it->second;
    };

    const bool headless = option("headless") != nullptr;
    long long frameLimit = -1;
    if (const std::string* frames = option("frames")) {
        if (ParseFrameCount(*frames, frameLimit)) {
            std::fprintf(stderr, "velmora: -frames needs a frame count, not \"%s\"\n", frames->c_str());
            return 2;
        }
    }

    std::vector<uint64_t> shots;
    std::string shotDir;
    if (const std::string* list = option("shots")) {
        if (ParseShotList(*list, shots)) {
            std::fprintf(stderr, "velmora: -shots needs comma-separated frame numbers, not \"%s\"\n", list->c_str());
            return 2;
        }
        const std::string* dir = option("shotdir");
        if (!dir || dir->empty()) {
            std::fprintf(stderr, "velmora: -shots needs -shotdir DIR\n");
            return 2;
        }
        shotDir = Absolute(*dir);  // relative to where velmora started
    }

    std::shared_ptr<IPlatform> platform;
    if (!headless) platform = CreateSdlPlatform();
    if (!platform) {
        if (!headless) std::fprintf(stderr, "velmora: no display available, running headless\n");
        platform = CreateHeadlessPlatform();
    }

    // Paths given on the command line are relative to where velmora started,
    // not to the game directory that becomes the working directory.
    auto pathOption = [&](const char* name) { return option(name) ? Absolute(*option(name)) : std::string(); };
    const std::string logFile = pathOption("log");
    const std::string dumpFile = pathOption("dumpvars");
    const std::string inputFile = pathOption("input");

    std::string exePath = GetExecutablePath();
    std::string gameDir = ChooseGameDirectory(option("game") ? *option("game") : std::string(), exePath);
    if (SetWorkingDirectory(gameDir)) {
        std::fprintf(stderr, "velmora: cannot enter the game directory \"%s\"\n", gameDir.c_str());
        return 2;
    }
    std::string mainPack = ChooseMainPackPath(exePath, gameDir);
    SetMainPackPath(mainPack);

    std::string iniText;
    bool haveIni = !ReadGameFile("system.ini", iniText);
    LoadConfiguration(haveIni ? &iniText : nullptr, store);

    if (GetEngineCharset() == CHARSET_SJIS) {
        exePath = Utf8ToEngine(exePath, CHARSET_SJIS);
        gameDir = Utf8ToEngine(gameDir, CHARSET_SJIS);
        mainPack = Utf8ToEngine(mainPack, CHARSET_SJIS);
        SetMainPackPath(mainPack);
    }
    store.SetString("ApplicationPath", exePath);
    store.SetString("GameDataPath", gameDir);

    int exitCode = 0;
    if (store.GetBoolean("ini.ScreenSaver")) {
        if (option("p") || option("P")) return exitCode;
        if (!option("s") && !option("S")) {
            platform->ShowMessageBox("", store.GetString("ini.ScreenSaverTitle"), EMessageBoxIcon::None);
            return exitCode;
        }
    }

    std::string saveName = store.GetString("ini.SavePath");
    std::string savePath = ResolveSaveDataPath(gameDir, saveName, store.GetInteger("ini.SavePathCSIDL"));
    store.SetString("SaveDataPath", savePath);
    if (!saveName.empty()) CreateSaveDirectory(savePath);

    {
        CMainWindow::SOptions windowOptions;
        windowOptions.logFile = logFile;
        windowOptions.inputFile = inputFile;
        windowOptions.shots = shots;
        windowOptions.shotDir = shotDir;
        CMainWindow window(*platform, windowOptions);
        std::string error;
        switch (window.Create(error)) {
            case CMainWindow::ECreateResult::Ok:
                window.Run(*platform, frameLimit);
                if (!dumpFile.empty() && WriteVariableDump(window.Engine()->Variables(), dumpFile)) {
                    std::fprintf(stderr, "velmora: cannot write \"%s\"\n", dumpFile.c_str());
                    exitCode = 2;
                }
                break;
            case CMainWindow::ECreateResult::NoWindow:
                if (!error.empty()) {
                    std::fprintf(stderr, "velmora: %s\n", error.c_str());
                    exitCode = 2;
                    break;
                }
                platform->ShowMessageBox(kStartupCaption,
                                         "ウィンドウの生成に失敗しました。\n"
                                         "デスクトップ解像度が低すぎることが原因の可能性があります。",
                                         EMessageBoxIcon::Error);
                break;
            case CMainWindow::ECreateResult::ScreenTooSmall:
                platform->ShowMessageBox("", "デスクトップ解像度が不足しているため起動できません。",
                                         EMessageBoxIcon::None);
                break;
            case CMainWindow::ECreateResult::BootFailed:
                platform->ShowMessageBox(
                    kStartupCaption,
                    BuildBootFailureMessage(GetMainPackPath(), gameDir, savePath, store.GetString("ini.Boot")),
                    EMessageBoxIcon::Error);
                break;
        }
    }

    // The engine and its window go before the configuration store.
    CDynamicVariables::Destroy();
    return exitCode;
}

}  // namespace velmora
