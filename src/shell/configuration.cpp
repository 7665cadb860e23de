/*
 * Builds an SGameConfig from system.ini text. The text is parsed once and CHARSET is decided
 * first. Then three tables of pointers to members drive one loop per value type, and each loop
 * reads its key from the WINDOWS section with the field's current default as the fallback.
 */
#include "shell/configuration.h"

#include "core/ini.h"

namespace velmora {

namespace {

const char* const kSection = "WINDOWS";

// Each table entry ties an ini key name to the SGameConfig field it fills, so the loops below need
// no per-key code.
struct SIntegerKey {
    const char* key;
    int SGameConfig::*field;
};
struct SBooleanKey {
    const char* key;
    bool SGameConfig::*field;
};
struct SStringKey {
    const char* key;
    std::string SGameConfig::*field;
};

const SIntegerKey kIntegerKeys[] = {
    {"WIDTH", &SGameConfig::width},
    {"HEIGHT", &SGameConfig::height},
    {"SURFACE_CACHE_SIZE", &SGameConfig::surfaceCacheSize},
    {"GLYPH_CACHE_SIZE", &SGameConfig::glyphCacheSize},
    {"DEBUG_MODE", &SGameConfig::debugMode},
    {"DEBUG_LEVEL", &SGameConfig::debugLevel},
    {"SAVEPATH_CSIDL", &SGameConfig::savePathCsidl},
    {"CALL_STACK_LIMIT", &SGameConfig::callStackLimit},
    {"HTTP_TIMEOUT", &SGameConfig::httpTimeout},
    {"HTTP_TOTAL_TIMEOUT", &SGameConfig::httpTotalTimeout},
    {"HTTP_MAX_BODY", &SGameConfig::httpMaxBody},
    {"TEXT_SCALE", &SGameConfig::textScale},
};

const SBooleanKey kBooleanKeys[] = {
    {"SIDECUT", &SGameConfig::sideCut},
    {"SCREEN_SAVER", &SGameConfig::screenSaver},
    {"FRAMELESS", &SGameConfig::frameless},
    {"RESIZABLE", &SGameConfig::resizable},
    {"FIXED_ASPECT_RATIO", &SGameConfig::fixedAspectRatio},
    {"FORCE_SOFTWARE_RENDER", &SGameConfig::forceSoftwareRender},
    {"SELF_VOICING", &SGameConfig::selfVoicing},
};

const SStringKey kStringKeys[] = {
    {"SIDE_PICTURE", &SGameConfig::sidePicture},
    {"BOOT", &SGameConfig::boot},
    {"SCREEN_SAVER_TITLE", &SGameConfig::screenSaverTitle},
    {"SAVEPATH", &SGameConfig::savePath},
    {"DIALOG_FONT", &SGameConfig::dialogFont},
    {"DEBUG_LINK", &SGameConfig::debugLink},
    {"DEBUG_SERVER_ADDRESS", &SGameConfig::debugServerAddress},
    {"SELF_VOICING_LANGUAGE", &SGameConfig::selfVoicingLanguage},
};

}  // namespace

SGameConfig LoadConfiguration(const std::string* iniText) {
    SGameConfig config;
    // Null text yields the untouched defaults without building a parser.
    if (!iniText) return config;

    CIni ini(CHARSET_UTF8);
    ini.Parse(*iniText);

    std::string charset = ini.GetString(kSection, "CHARSET");
    // Only a value that uppercases to UTF-8 selects CHARSET_UTF8. Any other non-empty value, such
    // as "sjis" or "ascii", selects CHARSET_SJIS, and an empty or absent CHARSET keeps the
    // default.
    if (!charset.empty())
        config.charset = AsciiUpper(charset, CHARSET_UTF8) == "UTF-8" ? CHARSET_UTF8 : CHARSET_SJIS;

    // A key that is absent keeps its default.
    for (const auto& k : kIntegerKeys) config.*k.field = ini.GetInteger(kSection, k.key, config.*k.field);
    for (const auto& k : kBooleanKeys) config.*k.field = ini.GetBoolean(kSection, k.key, config.*k.field);
    for (const auto& k : kStringKeys) config.*k.field = ini.GetString(kSection, k.key, config.*k.field);
    return config;
}

}  // namespace velmora
