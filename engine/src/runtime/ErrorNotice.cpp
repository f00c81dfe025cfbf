#include <Korvex/ErrorNotice.hpp>

#include "platform/Display.hpp"
#include "platform/ErrorNotice.hpp"

#include <iostream>

namespace Korvex {

void showErrorNotice(const std::string& text)
{
    static const char* const caption = "Error!";
    // Without a display to show it on the notice is not even tried: the
    // error may well be that very display.
    if (!platform::displayProblem().empty() || !platform::showModalWarning(caption, text))
        std::cerr << caption << ' ' << text << std::endl;
}

} // namespace Korvex
