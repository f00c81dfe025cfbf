#pragma once

#include "support/Errors.hpp"

#include <cstdio>
#include <initializer_list>
#include <stdexcept>
#include <string>

namespace KorvexTest {

/// The bytes of a stream as "00 7f ff", easy to compare and to read.
inline std::string hexOf(const std::string& bytes)
{
    std::string text;
    for (const char character : bytes) {
        const auto byte = static_cast<unsigned char>(character);
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        if (!text.empty())
            text += ' ';
        text += pair;
    }
    return text;
}

/// A byte string from numbers, for hand-made streams.
inline std::string bytesOf(std::initializer_list<int> values)
{
    std::string bytes;
    for (int value : values)
        bytes += static_cast<char>(static_cast<unsigned char>(value));
    return bytes;
}

} // namespace KorvexTest
