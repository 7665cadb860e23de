// The game's configuration: system.ini's [WINDOWS] keys with their defaults,
// the command line and the folders found at start-up. Built once before the
// engine starts, then handed to whatever needs a setting.
#pragma once

#include <map>
#include <string>

#include "core/charset.h"

namespace velmora {

struct SGameConfig {
    // ---- system.ini; the initial values are the defaults of a missing key
    int width = 800;
    int height = 600;
    int surfaceCacheSize = 0;
    int glyphCacheSize = 64 << 20;  // bytes of glyph atlas pages (below 1: 64 MiB)
    int debugMode = 0;
    int debugLevel = 0;
    int savePathCsidl = -1;
    int callStackLimit = 0;         // below 1: the executor's own limit
    int httpTimeout = 30000;        // ms without a byte moving (below 1: 30000)
    int httpTotalTimeout = 120000;  // ms for a whole request (below 1: 120000)
    int httpMaxBody = 64 << 20;     // bytes of a response body (below 1: 64 MiB)
    int textScale = 100;            // percent of the message font sizes (below 1: 100)
    bool sideCut = false;
    bool screenSaver = false;
    bool frameless = false;
    bool resizable = false;
    bool fixedAspectRatio = false;
    bool forceSoftwareRender = false;
    bool selfVoicing = false;  // read each page aloud from the start
    std::string sidePicture;
    std::string boot = "main.iet";
    std::string screenSaverTitle;
    std::string savePath;
    std::string dialogFont;  // empty: the dialog's own default face
    std::string debugLink = "Velmora_Debug";
    std::string debugServerAddress;   // empty: loopback only
    std::string selfVoicingLanguage;  // empty: the voice by the text's characters
    int charset = CHARSET_UTF8;       // CHARSET

    // ---- the command line: option name (or position) to value
    std::map<std::string, std::string> arguments;

    // ---- the folders, as the system gave them whatever the charset:
    // Shift_JIS cannot hold every folder name (é), and a name taken through
    // it would lead to another folder.
    std::string applicationPath;
    std::string gameDataPath;
    std::string saveDataPath;
};

}  // namespace velmora
