#include "shell/configuration.h"

#include "core/charset.h"
#include "core/dynamic_variables.h"
#include "core/ini.h"

namespace velmora {

namespace {

const char* const kSection = "WINDOWS";

struct SIntegerKey {
    const char* key;
    const char* variable;
    int def;
};
struct SBooleanKey {
    const char* key;
    const char* variable;
    bool def;
};
struct SStringKey {
    const char* key;
    const char* variable;
    const char* def;
};

const SIntegerKey kIntegerKeys[] = {
    {"WIDTH", "ini.Width", 800},
    {"HEIGHT", "ini.Height", 600},
    {"SURFACE_CACHE_SIZE", "ini.SurfaceCacheSize", 0},
    {"FONT_CACHE_SIZE", "ini.FontCacheSize", 0},
    {"GLYPH_CACHE_SIZE", "ini.GlyphCacheSize", 64 << 20},  // bytes of glyph atlas pages (below 1: 64 MiB)
    {"DEBUG_MODE", "ini.DebugMode", 0},
    {"DEBUG_LEVEL", "ini.DebugLevel", 0},
    {"SAVEPATH_CSIDL", "ini.SavePathCSIDL", -1},
    {"CALL_STACK_LIMIT", "ini.CallStackLimit", 0},   // below 1: the executor's own limit
    {"HTTP_TIMEOUT", "ini.HttpTimeout", 30000},      // ms without a byte moving (below 1: 30000)
    {"HTTP_MAX_BODY", "ini.HttpMaxBody", 64 << 20},  // bytes of a response body (below 1: 64 MiB)
    {"TEXT_SCALE", "ini.TextScale", 100},            // percent of the message font sizes (below 1: 100)
};

const SBooleanKey kBooleanKeys[] = {
    {"SIDECUT", "ini.SideCut", false},
    {"SCREEN_SAVER", "ini.ScreenSaver", false},
    {"FRAMELESS", "ini.Frameless", false},
    {"RESIZABLE", "ini.Resizable", false},
    {"FIXED_ASPECT_RATIO", "ini.FixedAspectRatio", false},
    {"FORCE_SOFTWARE_RENDER", "ini.ForceSoftwareRender", false},
    {"SELF_VOICING", "ini.SelfVoicing", false},  // read each page aloud from the start
};

const SStringKey kStringKeys[] = {
    {"SIDE_PICTURE", "ini.SidePicture", ""},
    {"BOOT", "ini.Boot", "main.iet"},
    {"SCREEN_SAVER_TITLE", "ini.ScreenSaverTitle", ""},
    {"SAVEPATH", "ini.SavePath", ""},
    {"DIALOG_FONT", "ini.DialogFont", ""},  // empty: the dialog's own default face
    {"DEBUG_LINK", "ini.DebugLink", "Velmora_Debug"},
    {"DEBUG_SERVER_ADDRESS", "ini.DebugServerAddress", ""},  // empty: loopback only
    // empty: the voice by the text's characters
    {"SELF_VOICING_LANGUAGE", "ini.SelfVoicingLanguage", ""},
};

}  // namespace

void LoadConfiguration(const std::string* iniText, CDynamicVariables& store) {
    for (const auto& k : kIntegerKeys) store.SetInteger(k.variable, k.def);
    for (const auto& k : kBooleanKeys) store.SetBoolean(k.variable, k.def);
    for (const auto& k : kStringKeys) store.SetString(k.variable, k.def);
    if (!iniText) return;

    CIni ini(CHARSET_UTF8);
    ini.Parse(*iniText);

    std::string charset = ini.GetString(kSection, "CHARSET");
    if (!charset.empty())
        SetEngineCharset(AsciiUpper(charset, CHARSET_UTF8) == "UTF-8" ? CHARSET_UTF8 : CHARSET_SJIS);

    for (const auto& k : kIntegerKeys) store.SetInteger(k.variable, ini.GetInteger(kSection, k.key, k.def));
    for (const auto& k : kBooleanKeys) store.SetBoolean(k.variable, ini.GetBoolean(kSection, k.key, k.def));
    for (const auto& k : kStringKeys) store.SetString(k.variable, ini.GetString(kSection, k.key, k.def));
}

}  // namespace velmora
