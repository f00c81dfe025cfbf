#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace KorvexTest {

/// Reads output that must be exactly one JSON value, strictly: white space
/// around it, strings of well-formed UTF-8 with no raw control characters.
class JsonCheck {
  public:
    /// Why `text` is not one JSON value, with the byte; "" when it is.
    static std::string errorIn(const std::string& text)
    {
        try {
            [[maybe_unused]] const nlohmann::json value = nlohmann::json::parse(text);
            return "";
        } catch (const nlohmann::json::parse_error& error) {
            return error.what();
        }
    }

    /// The value `text` holds; throws nlohmann::json::parse_error when it
    /// is not one JSON value.
    static nlohmann::json parse(const std::string& text) { return nlohmann::json::parse(text); }
};

} // namespace KorvexTest
