#include <Korvex/SystemFont.hpp>

#include "platform/SystemFont.hpp"

#include <boost/filesystem/operations.hpp>

#include <boost/system/error_code.hpp>

namespace Korvex {

std::string findSystemFont(const std::string& family)
{
    std::string path = platform::matchFontFile(family);
    if (path.empty())
        return path;

    // A configuration can name a file that has since been removed, and the
    // fixed Windows path need not exist at all: only hand out what can be read.
    boost::system::error_code error;
    if (!boost::filesystem::is_regular_file(path, error))
        return {};
    return path;
}

} // namespace Korvex
