#include "shell/startup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "core/charset.h"
#include "core/encoding.h"
#include "core/json.h"
#include "core/native_path.h"
#include "core/standard_options.h"
#include "files/file_system.h"
#include "files/native_file.h"
#include "files/velmora_pack_file.h"
#include "platform/platform.h"
#include "platform/system.h"
#include "script/velmora.h"
#include "script/velmora_variables.h"
#include "shell/command_line.h"
#include "shell/configuration.h"
#include "shell/game_files.h"
#include "shell/main_window.h"

namespace velmora {

namespace {

const char* const kStartupCaption = "起動エラー";

const char* const kUsage =
    "usage: velmora [-game DIR] [options] [values...]\n"
    "\n"
    "Plays the game in DIR; without -game, the game beside the executable, else\n"
    "the one in the current directory.\n"
    "\n"
    "  -game DIR            the game directory\n"
    "  -headless            no window and no audio device, on a virtual clock\n"
    "  -frames N            run frames 0 to N-1, then exit\n"
    "  -renderer soft|gpu   the software renderer or OpenGL 3.3\n"
    "  -fsr                 force the software renderer\n"
    "  -fullredraw          draw and show every frame whole, not only its changes\n"
    "  -shots LIST -shotdir DIR\n"
    "                       write the screen after the frames of LIST (1,5,9) to DIR\n"
    "  -input FILE          replay input, one event a line: FRAME EVENT ARGS\n"
    "  -dumpvars FILE       at exit, write every script variable as JSON\n"
    "  -audioout FILE       with -headless, write the sound output as a WAV file\n"
    "  -speechout FILE      write what self-voicing reads as a WAV file instead\n"
    "  -savedir DIR         keep the saves in DIR\n"
    "  -log FILE            write the engine log to FILE instead of standard error\n"
    "  -debugserver PORT    start the debug server (-debugroot DIR: its pages)\n"
    "  -reload              reload changed scripts, images and fonts while the game runs\n"
    "  -s, -p               screen-saver run and preview\n"
    "  -h, --help           this text\n"
    "  --version            the engine's version\n"
    "\n"
    "Other options and values are kept for the game's scripts.\n"
    "Exit status: 0 the game ran, 1 it could not start, 2 an option cannot be used.\n";

// Exit codes: the game could not start or run as asked; an option of the
// command line cannot be used.
constexpr int kFailed = 1;
constexpr int kBadOption = 2;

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

// True, with errno set, when path is no folder that could be entered.
bool UnenterableDirectory(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return true;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return true;
    }
    return access(path.c_str(), X_OK) != 0;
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

// A message followed, on its last line, by what the author can change.
std::string WithDetail(const std::string& message, const std::string& detail) {
    return detail.empty() ? message : message + " (" + detail + ")";
}

// Why an output file named on the command line cannot be written; empty when
// it may be. Checked before the game runs, so that no run is wasted.
std::string OutputPathProblem(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return std::strerror(EISDIR);
    const std::string folder = DirectoryOf(path);
    if (!std::filesystem::is_directory(folder, ec)) return "no folder " + folder;
    return std::string();
}

// -dumpvars: every variable of the store, names sorted, values as UTF-8 text.
bool WriteVariableDump(const CVelmoraVariables& variables, int charset, const std::string& path,
                       std::string& why) {
    std::map<std::string, std::string> sorted;
    for (const auto& [name, value] : variables.Variables()) sorted[name] = value.ToString();
    std::string json = "{";
    for (const auto& [name, value] : sorted) {
        if (json.size() > 1) json += ",\n";
        json += JsonString(EngineToUtf8(name, charset)) + ":" + JsonString(EngineToUtf8(value, charset));
    }
    json += "}\n";
    return WriteNativeFile(path, json, why);
}

// Decimal digits only; a sign, other text and a number too large for a long
// long (which would otherwise run without limit) are refused with true.
bool ParseFrameCount(const std::string& text, long long& frames) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, frames);
    return text.empty() || error != std::errc() || stop != end || frames < 0;
}

}  // namespace

std::string ChooseGameDirectory(const std::string& gameOption, const std::string& exePath) {
    if (!gameOption.empty()) return Absolute(gameOption);
    std::string exeDir = DirectoryOf(exePath);
    const std::string candidates[] = {BaseNameWithoutExtension(exePath) + ".pfs", "root.pfs", "system.ini"};
    for (const auto& name : candidates)
        if (PlainFileExists(JoinPath(exeDir, name))) return exeDir;
    // A single-file game: the archive is appended to the executable itself.
    if (!exePath.empty() && CPackFile().GetArchive(exePath)) return exeDir;
    return CurrentDirectory();
}

std::string ChooseMainPackPath(const std::string& exePath, const std::string& gameDir) {
    std::string own = JoinPath(gameDir, BaseNameWithoutExtension(exePath) + ".pfs");
    if (PlainFileExists(own)) return own;
    std::string root = JoinPath(gameDir, "root.pfs");
    if (PlainFileExists(root)) return root;
    return exePath;
}

std::string ResolveSaveDataPath(const std::string& gameDir, const std::string& name, int csidl, int charset) {
    if (name.empty()) return gameDir;
    // Only the name from system.ini is in the engine charset.
    const std::string nativeName = ToNativePath(name, charset);
    if (csidl < 0) return JoinPath(gameDir, nativeName);
    std::string folder;
    // A number with no folder here keeps saves with the user's data rather
    // than at the file-system root.
    if (GetSpecialFolderPath(csidl, folder)) GetSpecialFolderPath(0x1A, folder);
    return JoinPath(folder, nativeName);
}

bool CreateSaveDirectory(const std::string& path, std::string& why) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // The probe proves the folder writable; a file of that name that is
    // already there belongs to the player and is left alone.
    const std::string dummy = JoinPath(path, "dummy");
    const int fd = open(dummy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        close(fd);
        std::remove(dummy.c_str());
        return false;
    }
    if (errno == EEXIST) return false;
    why = ec ? ec.message() : std::strerror(errno);
    return true;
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
                                    const std::string& saveDataPath, const std::string& bootPath,
                                    const std::string& detail) {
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
    return WithDetail(text, detail) + "\n";
}

namespace {

// The options of a development run.
struct SRunOptions {
    bool headless = false;
    bool reload = false;
    long long frameLimit = -1;  // no limit
    std::vector<uint64_t> shots;
    std::string shotDir, logFile, dumpFile, inputFile, audioOut, speechOut, saveDir, debugRoot;
    int debugServer = 0;
};

// Reads the options of a development run and checks them before anything
// starts; true, after a one-line message naming the option, when one cannot
// be used.
bool ReadRunOptions(const std::map<std::string, std::string>& arguments, SRunOptions& run) {
    auto option = [&](const char* name) -> const std::string* {
        auto it = arguments.find(name);
        return it == arguments.end() ? nullptr : &it->second;
    };
    auto fail = [](const std::string& message) {
        std::fprintf(stderr, "velmora: %s\n", message.c_str());
        return true;
    };
    // Given without its path, an option is an error rather than ignored.
    for (const char* name :
         {"game", "log", "dumpvars", "input", "shotdir", "audioout", "speechout", "savedir", "debugroot"})
        if (const std::string* value = option(name); value && value->empty())
            return fail(std::string("-") + name + " needs a path");
    run.headless = option("headless") != nullptr;
    run.reload = option("reload") != nullptr;
    if (const std::string* frames = option("frames"); frames && ParseFrameCount(*frames, run.frameLimit))
        return fail("-frames needs a frame count from 0 to " + std::to_string(LLONG_MAX) + ", not \"" +
                    *frames + "\"");
    // Paths given on the command line are relative to where velmora started,
    // not to the game directory that becomes the working directory.
    auto pathOption = [&](const char* name) {
        return option(name) ? Absolute(*option(name)) : std::string();
    };
    if (const std::string* list = option("shots")) {
        if (ParseShotList(*list, run.shots))
            return fail("-shots needs comma-separated frame numbers, not \"" + *list + "\"");
        if (!option("shotdir")) return fail("-shots needs -shotdir DIR");
        run.shotDir = pathOption("shotdir");
        std::error_code ec, kind;
        std::filesystem::create_directories(run.shotDir, ec);
        if (!std::filesystem::is_directory(run.shotDir, kind))
            return fail("-shotdir \"" + run.shotDir + "\" is not a folder (" +
                        (ec ? ec.message() : std::string(std::strerror(ENOTDIR))) + ")");
    }
    if (const std::string* port = option("debugserver")) {
        if (port->empty() || port->size() > 5 || port->find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(*port) < 1 || std::stoi(*port) > 65535)
            return fail("-debugserver needs a port from 1 to 65535, not \"" + *port + "\"");
        run.debugServer = std::stoi(*port);
    }
    if (option("debugroot") && !run.debugServer) return fail("-debugroot needs -debugserver PORT");
    run.debugRoot = pathOption("debugroot");
    run.logFile = pathOption("log");
    run.dumpFile = pathOption("dumpvars");
    run.inputFile = pathOption("input");
    run.audioOut = pathOption("audioout");
    run.speechOut = pathOption("speechout");
    run.saveDir = pathOption("savedir");
    // Only the virtual clock gives the same samples every run.
    if (!run.audioOut.empty() && !run.headless) return fail("-audioout needs -headless");
    for (const auto& [name, path] :
         {std::pair{"-log", run.logFile}, std::pair{"-dumpvars", run.dumpFile},
          std::pair{"-audioout", run.audioOut}, std::pair{"-speechout", run.speechOut}}) {
        if (path.empty()) continue;
        if (const std::string problem = OutputPathProblem(path); !problem.empty())
            return fail(std::string(name) + " \"" + path + "\" cannot be written (" + problem + ")");
    }
    return false;
}

}  // namespace

int RunApplication(const std::vector<std::string>& args) {
    if (const auto status = AnswerStandardOptions(args, "velmora", kUsage)) return *status;
    const auto arguments = ParseCommandLine(args);
    // Two dashes mark the options of our own, so one of those that is not
    // known is a mistake; a single-dash option the engine does not know stays
    // for the game's scripts (get_exe_parameter).
    for (const auto& entry : arguments)
        if (entry.first.starts_with("-"))
            return ReportUsageError("velmora", "unknown option -" + entry.first);

    auto option = [&](const char* name) -> const std::string* {
        auto it = arguments.find(name);
        return it == arguments.end() ? nullptr : &it->second;
    };

    SRunOptions run;
    if (ReadRunOptions(arguments, run)) return kBadOption;
    std::shared_ptr<IPlatform> platform;
    if (!run.headless) platform = CreateSdlPlatform();
    if (!platform) {
        if (!run.headless) std::fprintf(stderr, "velmora: no display available, running headless\n");
        platform = CreateHeadlessPlatform();
    }

    std::string exePath = GetExecutablePath();
    std::string gameDir = ChooseGameDirectory(option("game") ? *option("game") : std::string(), exePath);
    if (UnenterableDirectory(gameDir)) {
        std::fprintf(stderr, "velmora: cannot enter the game directory \"%s\" (%s)\n", gameDir.c_str(),
                     std::strerror(errno));
        return kBadOption;
    }
    // Game files resolve against the game folder; the working directory
    // stays where velmora started. system.ini is read before its CHARSET is
    // known, as UTF-8 names.
    auto files = std::make_shared<CFileSystem>(CHARSET_UTF8, gameDir);
    files->SetMainPackPath(ChooseMainPackPath(exePath, gameDir));

    // A missing system.ini means the defaults; one that is there but cannot
    // be read would start the game with a configuration it does not have.
    std::string iniText, iniProblem;
    bool haveIni = !ReadGameFile(files, "system.ini", iniText, iniProblem);
    if (!iniProblem.empty()) {
        std::fprintf(stderr, "velmora: cannot read system.ini (%s)\n", iniProblem.c_str());
        return kFailed;
    }
    SGameConfig config = LoadConfiguration(haveIni ? &iniText : nullptr);
    config.arguments = arguments;
    config.applicationPath = exePath;
    config.gameDataPath = gameDir;

    int exitCode = 0;
    if (config.screenSaver) {
        if (option("p") || option("P")) return exitCode;
        if (!option("s") && !option("S")) {
            platform->ShowMessageBox("", config.screenSaverTitle, EMessageBoxIcon::None);
            return exitCode;
        }
    }

    const std::string& saveName = config.savePath;
    std::string savePath = ResolveSaveDataPath(gameDir, saveName, config.savePathCsidl, config.charset);
    // -savedir puts the saves elsewhere (tests, a second player).
    if (!run.saveDir.empty()) savePath = run.saveDir;
    config.saveDataPath = savePath;
    // The game still starts: saving reports its own failures.
    if (std::string why; (!saveName.empty() || !run.saveDir.empty()) && CreateSaveDirectory(savePath, why))
        std::fprintf(stderr, "velmora: cannot create the save folder \"%s\" (%s: %s)\n", savePath.c_str(),
                     run.saveDir.empty() ? "system.ini SAVEPATH" : "-savedir", why.c_str());

    // Every failure exits non-zero after its message, so that a run without a
    // user (a test, a build check) sees it.
    {
        CMainWindow::SOptions windowOptions;
        windowOptions.logFile = run.logFile;
        windowOptions.inputFile = run.inputFile;
        windowOptions.shots = run.shots;
        windowOptions.shotDir = run.shotDir;
        windowOptions.audioOut = run.audioOut;
        windowOptions.speechOut = run.speechOut;
        windowOptions.debugServer = run.debugServer;
        windowOptions.debugRoot = run.debugRoot;
        windowOptions.reload = run.reload;
        CMainWindow window(*platform, std::make_shared<CGameContext>(config, files), windowOptions);
        std::string detail;
        switch (window.Create(detail)) {
            case CMainWindow::ECreateResult::Ok:
                window.Run(*platform, run.frameLimit);
                if (window.ShotFailed()) exitCode = kFailed;
                if (std::string why; window.CloseAudio(why)) {
                    std::fprintf(stderr, "velmora: -audioout: cannot write \"%s\" (%s)\n",
                                 run.audioOut.c_str(), why.c_str());
                    exitCode = kBadOption;
                }
                if (std::string why;
                    !run.dumpFile.empty() &&
                    WriteVariableDump(window.Engine()->Variables(), config.charset, run.dumpFile, why)) {
                    std::fprintf(stderr, "velmora: -dumpvars: cannot write \"%s\" (%s)\n",
                                 run.dumpFile.c_str(), why.c_str());
                    exitCode = kBadOption;
                }
                break;
            case CMainWindow::ECreateResult::BadOption:
                std::fprintf(stderr, "velmora: %s\n", detail.c_str());
                exitCode = kBadOption;
                break;
            case CMainWindow::ECreateResult::NoWindow:
                platform->ShowMessageBox(
                    kStartupCaption,
                    WithDetail("ウィンドウの生成に失敗しました。\n"
                               "デスクトップ解像度が低すぎることが原因の可能性があります。",
                               detail),
                    EMessageBoxIcon::Error);
                exitCode = kFailed;
                break;
            case CMainWindow::ECreateResult::ScreenTooSmall:
                platform->ShowMessageBox(
                    "", WithDetail("デスクトップ解像度が不足しているため起動できません。", detail),
                    EMessageBoxIcon::None);
                exitCode = kFailed;
                break;
            case CMainWindow::ECreateResult::BootFailed: {
                const std::string& boot = config.boot;
                platform->ShowMessageBox(
                    kStartupCaption,
                    BuildBootFailureMessage(files->MainPackPath(), gameDir, savePath, boot,
                                            DescribeBootFailure(files, boot, exePath)),
                    EMessageBoxIcon::Error);
                exitCode = kFailed;
                break;
            }
        }
    }

    return exitCode;
}

}  // namespace velmora
