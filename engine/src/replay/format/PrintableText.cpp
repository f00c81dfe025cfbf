/*
 * Makes text fit to show by turning control characters and bytes that are not valid UTF-8 into
 * \xNN, one escape per byte. Both public functions run the same loop; they differ in whether a
 * backslash is escaped too, which keeps a literal one apart from an escape.
 */
#include <Korvex/PrintableText.hpp>

#include <boost/locale/utf.hpp>

#include <cstdio>

namespace Korvex {
namespace {

void escape(std::string& shown, unsigned char byte)
{
    // Backslash, x, two hex digits and the terminating zero.
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
    shown += escaped;
}

// printableText(), escaping backslashes only when `backslashes` is set;
// `escaped` tells whether anything else was.
std::string printable(const std::string& text, bool backslashes, bool& escaped)
{
    namespace utf = boost::locale::utf;
    std::string shown;
    escaped = false;
    for (auto at = text.begin(); at != text.end();) {
        const auto start = at;
        const utf::code_point code = utf::utf_traits<char>::decode(at, text.end());
        // C1 controls (U+0080 to U+009F) act as escapes on some terminals.
        if (!utf::is_valid_codepoint(code)) {
            escape(shown, static_cast<unsigned char>(*start));
            // Decoding may have moved past several bytes; going back to the second lets valid text
            // right after a broken sequence still show.
            at = start + 1;
            escaped = true;
        } else if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) {
            for (auto byte = start; byte != at; ++byte)
                escape(shown, static_cast<unsigned char>(*byte));
            escaped = true;
        } else if (code == '\\' && backslashes) {
            escape(shown, '\\');
        } else {
            shown.append(start, at);
        }
    }
    return shown;
}

} // namespace

std::string printableText(const std::string& text)
{
    bool escaped = false;
    return printable(text, true, escaped);
}

// The first pass only finds out whether anything needs escaping. A name with plain backslashes
// comes back unchanged, while one with a newline is redone with its backslashes escaped too.
std::string printableName(const std::string& name)
{
    bool escaped = false;
    printable(name, false, escaped);
    return escaped ? printableText(name) : name;
}

} // namespace Korvex
