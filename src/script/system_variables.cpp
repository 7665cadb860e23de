// The system variables the engine sets at boot: its versions, paths, build
// date, the operating system's version and whether touch input exists.
#include <sys/utsname.h>

#include <cstdio>
#include <ctime>

#include "platform/platform.h"
#include "script/velmora.h"
#include "script/velmora_variables.h"

namespace velmora {

void CVelmora::SetSystemVariables() {
    const SGameConfig& config = m_context->Config();
    m_variables->SetInt("s.engineversion", 2386);
    m_variables->SetInt("s.minimumsupportversion", 1103);
    m_variables->SetInt("s.savedataversion", 1002);
    // Scripts read text in the engine charset; the paths themselves stay the system's.
    m_variables->SetString("s.datapath", Text(config.gameDataPath.c_str()));
    m_variables->SetString("s.savepath", Text(config.saveDataPath.c_str()));
    m_variables->SetString("s.copyright", Copyright());
    for (const char* name : {"s.status.automode", "s.status.commandskip", "s.status.controlskip",
                             "s.status.alreadyread", "s.status.avoid", "s.status.windowbutton"})
        m_variables->SetInt(name, 0);
    // __DATE__ is "Mmm dd yyyy"; the weekday is worked out from it.
    static const char* const kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const std::string date = __DATE__;
    int month = static_cast<int>(std::string(kMonths).find(date.substr(0, 3)) / 3) + 1;
    int day = std::stoi(date.substr(4, 2));
    int year = std::stoi(date.substr(7, 4));
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    std::mktime(&t);
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    char built[64];
    std::snprintf(built, sizeof built, "%s %s %2d %s %d", kDays[t.tm_wday], date.substr(0, 3).c_str(), day,
                  __TIME__, year);
    m_variables->SetString("s.builddate", built);
    struct utsname name {};
    int major = 0, minor = 0;
    if (uname(&name) == 0) std::sscanf(name.release, "%d.%d", &major, &minor);
    m_variables->SetString("s.windowsversion", std::to_string(major) + "." + std::to_string(minor));
    m_variables->SetInt("s.windowstouch", m_platform.HasTouchDevice() ? 1 : 0);
}

}  // namespace velmora
