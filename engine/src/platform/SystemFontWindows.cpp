#include "platform/SystemFont.hpp"

namespace Korvex::platform {

std::string matchFontFile(const std::string& /*family*/)
{
    // The one face the games ask for ships with every Windows installation.
    return "C:/Windows/Fonts/arial.ttf";
}

} // namespace Korvex::platform
