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

/// What a pointer the test relies on points at. A null pointer throws
/// std::logic_error naming `what`, which fails the test with that message
/// instead of crashing the whole test program.
template <class T> T& present(T* pointer, const char* what)
{
    if (pointer == nullptr)
        throw std::logic_error(std::string(what) + " is missing");
    return *pointer;
}

} // namespace KorvexTest
