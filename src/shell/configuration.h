// system.ini: the [WINDOWS] keys, their defaults and the engine charset.
#pragma once

#include <string>

namespace velmora {

class CDynamicVariables;

// Stores the defaults of every configuration key, then the values of the
// section WINDOWS of iniText (when given), and sets the engine charset from
// CHARSET. A missing system.ini passes null: only the defaults are stored.
void LoadConfiguration(const std::string* iniText, CDynamicVariables& store);

}  // namespace velmora
