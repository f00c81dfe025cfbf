#pragma once

#include <string>

namespace Korvex::platform {

/// Why no window can be opened on the display the environment names, in a
/// few words ("no X server answers at \":9\""); empty when one can. Asked
/// before a window is made: SFML ends the whole process when it cannot open
/// the display, so its own failure never reaches a handler.
std::string displayProblem();

/// How many times a second the display shows a new picture, rounded to the
/// nearest whole number; 0 when it cannot be told.
unsigned int displayRefreshRate();

} // namespace Korvex::platform
