#pragma once

#include <string>

namespace Korvex::platform {

/// The platform's best candidate file for a font family, or an empty string
/// when it has none. The file is not checked for existence here.
std::string matchFontFile(const std::string& family);

} // namespace Korvex::platform
