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
std::string ResolveSaveDataPath(const std::string& gameDir, const std::string& name, int csidl, int charset);

// Creates every missing directory of path (by writing and deleting a dummy
// file inside it). Returns true, with why, when the folder cannot be made
// or written to.
bool CreateSaveDirectory(const std::string& path, std::string& why);

// The text of the boot failure message box; a non-empty detail (why the
// script did not load) follows the script's path in parentheses.
std::string BuildBootFailureMessage(const std::string& mainPackPath, const std::string& gameDataPath,
                                    const std::string& saveDataPath, const std::string& bootPath,
                                    const std::string& detail);

// The whole process: returns the exit code.
int RunApplication(const std::vector<std::string>& args);

}  // namespace velmora
