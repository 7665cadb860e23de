// system.ini: the [WINDOWS] keys, their defaults and the engine charset.
#pragma once

#include <string>

#include "core/game_config.h"

namespace velmora {

// The defaults of every configuration key overlaid with the values of the
// section WINDOWS of iniText, CHARSET included. A missing system.ini passes
// null: only the defaults.
SGameConfig LoadConfiguration(const std::string* iniText);

}  // namespace velmora
