// Process start: the command line, the game and save directories, the main
// pack archive, system.ini, the start-up failure messages and shutdown.
#pragma once

#include <string>
#include <vector>

namespace velmora {

class IPlatform;

// The game directory: `-game DIR` when given; otherwise the executable's
// directory when a game sits there, else the current directory.
std::string ChooseGameDirectory(const std::string& gameOption, const std::string& exePath);

// The archive mounted first: DIR/<exe base name>.pfs, else DIR/root.pfs, else
// the executable itself (which may carry an appended archive).
std::string ChooseMainPackPath(const std::string& exePath, const std::string& gameDir);

// SaveDataPath from SAVEPATH and SAVEPATH_CSIDL.
std::string ResolveSaveDataPath(const std::string& gameDir, const std::string& name, int csidl);

// Creates every missing directory of path (by writing and deleting a dummy
// file inside it). Failures are not reported: saving reports its own.
void CreateSaveDirectory(const std::string& path);

// The text of the boot failure message box.
std::string BuildBootFailureMessage(const std::string& mainPackPath, const std::string& gameDataPath,
                                    const std::string& saveDataPath, const std::string& bootPath);

// The whole process: returns the exit code.
int RunApplication(const std::vector<std::string>& args);

}  // namespace velmora
