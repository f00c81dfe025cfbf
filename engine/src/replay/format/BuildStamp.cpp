/*
 * Fills in a stamp of the running build from compile-time macros and platform queries, and
 * compares two stamps. Both comparisons go through the buildFields table, so a field missing from
 * it would count in neither.
 */
#include <Korvex/ReplayFile.hpp>

#include "platform/SystemName.hpp"
#include "replay/format/BuildFields.hpp"


namespace Korvex {
namespace {

// Clang is tested first because it defines __GNUC__ as well.
std::string compilerName()
{
#if defined(__clang__)
    return "Clang " __clang_version__;
#elif defined(__GNUC__)
    return "GCC " __VERSION__;
#elif defined(_MSC_VER)
    return "MSVC " + std::to_string(_MSC_FULL_VER);
#else
    return "unknown";
#endif
}

} // namespace

BuildStamp BuildStamp::current(const std::string& gameVersion)
{
    BuildStamp stamp;
    stamp.engine = KORVEX_VERSION;
    stamp.game = gameVersion;
    stamp.compiler = compilerName();
    // Trailing blanks of some compilers' version strings say nothing.
    while (!stamp.compiler.empty() && stamp.compiler.back() == ' ')
        stamp.compiler.pop_back();
    stamp.buildType = KORVEX_BUILD_TYPE;
    if (stamp.buildType.empty())
        stamp.buildType = "unspecified";
    stamp.system = platform::operatingSystem();
    stamp.processor = platform::processor();
    return stamp;
}

// The other stamp is the one called "here", so call this on the recorded stamp: "game 1.0 (here
// 1.1)". Equal stamps give an empty string.
std::string BuildStamp::differences(const BuildStamp& other) const
{
    std::string said;
    for (const auto& [name, field] : buildFields) {
        if (this->*field == other.*field)
            continue;
        if (!said.empty())
            said += "; ";
        said += std::string(name) + " " + this->*field + " (here " + other.*field + ")";
    }
    return said;
}

bool BuildStamp::operator==(const BuildStamp& other) const
{
    for (const BuildField& each : buildFields)
        if (this->*each.field != other.*each.field)
            return false;
    return true;
}

} // namespace Korvex
