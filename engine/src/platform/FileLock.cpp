#include "platform/FileLock.hpp"

#include <boost/filesystem.hpp>

#include <cerrno>

namespace Korvex::platform {
namespace {

const std::string creationEnd = ".creating";

} // namespace

bool isCreationName(const std::string& name)
{
    return name.size() > creationEnd.size() && name.front() == '.' &&
           name.compare(name.size() - creationEnd.size(), creationEnd.size(), creationEnd) == 0;
}

std::FILE* createLockedAs(const std::string& path)
{
    namespace fs = boost::filesystem;
    const fs::path target(path);
    const std::string creation = (target.parent_path() / ("." + target.filename().string() + "." +
                                                          fs::unique_path("%%%%%%%%").string() + creationEnd))
                                     .string();
    std::FILE* file = createLocked(creation);
    if (!file)
        return nullptr;
    // A hard link gives the name at once and never replaces a file there.
    boost::system::error_code error;
    fs::create_hard_link(creation, target, error);
    if (error && !fs::exists(target)) {
        // File systems without hard links: a rename, now the name is free.
        error.clear();
        fs::rename(creation, target, error);
    } else if (!error) {
        fs::remove(creation, error);
        error.clear();
    }
    if (error || !fs::exists(target)) {
        const int saved = error ? error.value() : EEXIST;
        std::fclose(file);
        fs::remove(creation, error);
        errno = saved;
        return nullptr;
    }
    return file;
}

} // namespace Korvex::platform
