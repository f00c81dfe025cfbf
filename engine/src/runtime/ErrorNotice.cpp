#include <Korvex/ErrorNotice.hpp>

#include "platform/ErrorNotice.hpp"

#include <iostream>

namespace Korvex {

void showErrorNotice(const std::string& text)
{
    static const char* const caption = "Error!";
    if (!platform::showModalWarning(caption, text))
        std::cerr << caption << ' ' << text << std::endl;
}

} // namespace Korvex
