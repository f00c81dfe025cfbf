#include "platform/SystemFont.hpp"

#include <fontconfig/fontconfig.h>

#include <memory>

namespace Korvex::platform {

namespace {

struct PatternDeleter {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};

using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

} // namespace

std::string matchFontFile(const std::string& family)
{
    Pattern pattern(FcNameParse(reinterpret_cast<const FcChar8*>(family.c_str())));
    if (!pattern)
        return {};

    // Without the substitutions the match would ignore the system's aliases
    // (Arial -> Liberation Sans and the like) and its default style.
    if (!FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern))
        return {};
    FcDefaultSubstitute(pattern.get());

    FcResult result = FcResultNoMatch;
    Pattern match(FcFontMatch(nullptr, pattern.get(), &result));
    if (!match || result != FcResultMatch)
        return {};

    FcChar8* file = nullptr;
    if (FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch || !file)
        return {};
    // The string belongs to the matched pattern: copy it before that goes.
    return std::string(reinterpret_cast<const char*>(file));
}

} // namespace Korvex::platform
