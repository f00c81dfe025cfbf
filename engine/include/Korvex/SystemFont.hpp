#pragma once

#include <string>

namespace Korvex {

/// Finds the font file on this system that best matches a family name, such
/// as "Arial", so that a game can load a text face without shipping one.
///
/// The answer is a path that exists at the time of the call, or an empty
/// string when the system has no usable font at all. On Windows the family's
/// file in the system's font directory is taken; elsewhere the system's font
/// configuration picks the closest face, so a metric-compatible substitute
/// may come back for a family that is not installed.
///
/// Call it once at start-up: the lookup reads the font configuration and is
/// not meant for every frame.
std::string findSystemFont(const std::string& family);

} // namespace Korvex
