#pragma once

#include <string>

namespace Korvex {

// What a game's replay files are named after: its name in lower case, a dash
// for each run of anything else ("replay" when nothing is left).
std::string fileNamePrefix(const std::string& game);

} // namespace Korvex
