#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace KorvexTest {

/// What in `text`, written to a terminal, could move its cursor, send it an
/// escape sequence or show as something else: the first control character
/// but the line feed (C0, DEL, C1) or byte that does not begin well-formed
/// UTF-8, with its offset; "" when there is none.
inline std::string unsafeForTerminal(const std::string& text)
{
    const auto byteAt = [&text](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    for (std::size_t at = 0; at < text.size();) {
        const std::uint8_t lead = byteAt(at);
        std::size_t length = 1;
        std::uint32_t code = lead;
        std::uint8_t low = 0x80, high = 0xBF; // the second byte's range
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0Fu;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07u;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else if (lead >= 0x80) {
            return "byte " + std::to_string(at) + " (" + std::to_string(lead) + ") does not begin UTF-8";
        }
        if (text.size() - at < length)
            return "byte " + std::to_string(at) + ": a UTF-8 sequence cut off";
        for (std::size_t i = 1; i < length; ++i) {
            const std::uint8_t next = byteAt(at + i);
            if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF))
                return "byte " + std::to_string(at) + ": ill-formed UTF-8";
            code = code << 6 | (next & 0x3Fu);
        }
        if ((code < 0x20 && code != '\n') || (code >= 0x7F && code <= 0x9F))
            return "byte " + std::to_string(at) + ": control character " + std::to_string(code);
        at += length;
    }
    return "";
}

} // namespace KorvexTest
