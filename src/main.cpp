// The velmora executable: plays the game in -game DIR (or beside itself).
#include <string>
#include <vector>

#include "shell/startup.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return velmora::RunApplication(args);
}
