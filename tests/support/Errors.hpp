#pragma once

#include <stdexcept>
#include <string>

namespace KorvexTest {

/// The message of the std::runtime_error that `action` throws, or
/// "(nothing thrown)": compares whole messages, ids and type names included.
template <class Action> std::string messageOf(Action&& action)
{
    try {
        action();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "(nothing thrown)";
}

} // namespace KorvexTest
