// The font families installed on the machine, for the slide editor's font menu.
#pragma once

#include <string>
#include <vector>

namespace kavrel::platform {

// One name per installed font family as fontconfig knows it, in the order fontconfig lists
// them (duplicates possible; no sorting). A family with names in several languages is given
// by its English name, else by its first. Empty when fontconfig can't be loaded. Reads the
// configuration afresh on every call, so fonts installed since the last call show up.
std::vector<std::string> installed_font_families();

}  // namespace kavrel::platform
