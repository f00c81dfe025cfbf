/*
 * Makes arbitrary bytes showable by turning control characters, backslashes and broken UTF-8 into
 * \x escapes. printableText() walks the string and asks utf8SequenceLength() how many bytes the
 * character at each position takes, where 0 means no valid character starts there. Whole
 * characters are copied as they are, and no byte is dropped.
 */
#include <Korvex/PrintableText.hpp>

namespace Korvex {

std::size_t utf8SequenceLength(const std::string& text, std::size_t at)
{
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // The narrowed second byte rules out overlong forms (E0 before 80 to 9F), surrogates (ED
        // before A0 to BF) and, below, values past U+10FFFF (F4 before 90 to BF).
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The length is tested first, so a sequence cut off by the end of the text returns 0 without
    // being read further.
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    return length;
}

std::string printableText(const std::string& text)
{
    static const char hex[] = "0123456789abcdef";
    std::string shown;
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char byte = static_cast<unsigned char>(text[at]);
        const std::size_t length = utf8SequenceLength(text, at);
        // C1 controls (U+0080 to U+009F) act as escapes on some terminals.
        const bool c1 = length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
        // An invalid byte is passed over alone, so a good character right after it survives: FF 41
        // becomes \xffA.
        if (length == 0 || byte < 0x20 || byte == 0x7F || byte == '\\') {
            shown += "\\x";
            shown += hex[byte >> 4];
            shown += hex[byte & 0xF];
            ++at;
        } else if (c1) {
            for (std::size_t i = 0; i < 2; ++i) {
                const unsigned char part = static_cast<unsigned char>(text[at + i]);
                shown += "\\x";
                shown += hex[part >> 4];
                shown += hex[part & 0xF];
            }
            at += 2;
        } else {
            shown.append(text, at, length);
            at += length;
        }
    }
    return shown;
}

} // namespace Korvex
