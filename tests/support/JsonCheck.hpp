#pragma once

#include <cctype>
#include <cstddef>
#include <string>

namespace KorvexTest {

/// Checks text against the JSON grammar, strictly: one value, white space
/// around it, strings of well-formed UTF-8 with no raw control characters.
/// For output written by hand, where a missed escape or comma is the fault
/// to catch; no JSON library is at hand.
class JsonCheck {
  public:
    /// Why `text` is not one JSON value, with the byte; "" when it is.
    static std::string errorIn(const std::string& text)
    {
        JsonCheck check(text);
        check.space();
        if (!check.value())
            return check.problem;
        check.space();
        if (check.at != text.size()) {
            check.fail("text after the value");
            return check.problem;
        }
        return "";
    }

  private:
    explicit JsonCheck(const std::string& json) : text(json) {}

    bool fail(const char* what)
    {
        problem = std::string(what) + " at byte " + std::to_string(at);
        return false;
    }

    int peek() const { return at < text.size() ? static_cast<unsigned char>(text[at]) : -1; }

    void space()
    {
        while (peek() == ' ' || peek() == '\n' || peek() == '\r' || peek() == '\t')
            ++at;
    }

    bool literal(const char* word)
    {
        const std::string expected(word);
        if (text.compare(at, expected.size(), expected) != 0)
            return fail("an unknown word");
        at += expected.size();
        return true;
    }

    bool value()
    {
        switch (peek()) {
        case '{':
            return members('}', true);
        case '[':
            return members(']', false);
        case '"':
            return string();
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default:
            return number();
        }
    }

    // An object (named members) or an array, from its opening bracket on.
    bool members(char close, bool named)
    {
        ++at;
        space();
        if (peek() == close) {
            ++at;
            return true;
        }
        for (;;) {
            space();
            if (named) {
                if (peek() != '"')
                    return fail("a member without a name");
                if (!string())
                    return false;
                space();
                if (peek() != ':')
                    return fail("a name without a colon");
                ++at;
                space();
            }
            if (!value())
                return false;
            space();
            if (peek() == close) {
                ++at;
                return true;
            }
            if (peek() != ',')
                return fail("a missing comma");
            ++at;
        }
    }

    bool digits()
    {
        const std::size_t start = at;
        while (peek() >= '0' && peek() <= '9')
            ++at;
        return at != start;
    }

    bool number()
    {
        if (peek() == '-')
            ++at;
        if (peek() == '0')
            ++at;
        else if (!digits())
            return fail("not a value");
        if (peek() == '.') {
            ++at;
            if (!digits())
                return fail("a fraction without digits");
        }
        if (peek() == 'e' || peek() == 'E') {
            ++at;
            if (peek() == '+' || peek() == '-')
                ++at;
            if (!digits())
                return fail("an exponent without digits");
        }
        return true;
    }

    bool string()
    {
        ++at;
        for (;;) {
            const int c = peek();
            if (c < 0)
                return fail("an unterminated string");
            if (c == '"') {
                ++at;
                return true;
            }
            if (c < 0x20)
                return fail("a raw control character in a string");
            if (c == '\\') {
                ++at;
                const int escaped = peek();
                if (escaped == 'u') {
                    for (int i = 1; i <= 4; ++i)
                        if (at + static_cast<std::size_t>(i) >= text.size() ||
                            !std::isxdigit(
                                static_cast<unsigned char>(text[at + static_cast<std::size_t>(i)])))
                            return fail("a bad \\u escape");
                    at += 5;
                } else if (escaped >= 0 &&
                           std::string("\"\\/bfnrt").find(static_cast<char>(escaped)) != std::string::npos) {
                    ++at;
                } else {
                    return fail("a bad escape");
                }
                continue;
            }
            if (!utf8())
                return fail("a byte that is not UTF-8");
        }
    }

    bool utf8()
    {
        const int lead = peek();
        std::size_t length = 1;
        int low = 0x80, high = 0xBF;
        if (lead < 0x80) {
            ++at;
            return true;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        for (std::size_t i = 1; i < length; ++i) {
            if (at + i >= text.size())
                return false;
            const int c = static_cast<unsigned char>(text[at + i]);
            if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF))
                return false;
        }
        at += length;
        return true;
    }

    const std::string& text;
    std::size_t at = 0;
    std::string problem;
};

} // namespace KorvexTest
