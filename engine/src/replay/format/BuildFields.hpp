#pragma once

#include <Korvex/ReplayFile.hpp>

#include <string>

namespace Korvex {

/// A build stamp's fields with their names, in the order replay files store
/// them.
struct BuildField {
    const char* name;
    std::string BuildStamp::*field;
};

inline constexpr BuildField buildFields[] = {
    {"engine", &BuildStamp::engine},         {"game", &BuildStamp::game},
    {"compiler", &BuildStamp::compiler},     {"build type", &BuildStamp::buildType},
    {"system", &BuildStamp::system},         {"processor", &BuildStamp::processor},
};

} // namespace Korvex
