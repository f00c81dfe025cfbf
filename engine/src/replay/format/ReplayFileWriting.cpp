#include <Korvex/ReplayFile.hpp>

#include <Korvex/TimeText.hpp>

#include "platform/DurableFile.hpp"
#include "platform/FileLock.hpp"

#include <boost/filesystem.hpp>

#include <atomic>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>

// Replay files written so that a file under a replay's name is always whole,
// and never one that was there before.

namespace Korvex {
namespace {

// A name of its own for each temporary file, so that two saves never share one.
std::string temporaryBeside(const boost::filesystem::path& path)
{
    static std::atomic<unsigned> counter{0};
    std::ostringstream name;
    name << '.' << path.filename().string() << '.' << boost::filesystem::unique_path("%%%%%%%%").string()
         << '-' << counter++ << ".partial";
    return (path.parent_path() / name.str()).string();
}

} // namespace

void ReplayFile::write(const std::string& path, const Replay& replay)
{
    const std::string bytes = encode(replay);
    const boost::filesystem::path target(path);
    const std::string temporary = temporaryBeside(target);

    // Whatever fails below, the temporary file goes; the replay's name only
    // ever names a whole file. It stays open, and so locked, until it is
    // gone, so that recovery never takes a save in progress for a leftover.
    struct Temporary {
        const std::string& path;
        std::FILE* file = nullptr;
        ~Temporary()
        {
            boost::system::error_code ignored;
            boost::filesystem::remove(path, ignored);
            if (file)
                std::fclose(file);
        }
    } temporaryFile{temporary};

    temporaryFile.file = platform::createLockedAs(temporary);
    if (!temporaryFile.file)
        throw std::runtime_error("Cannot create " + temporary);
    if (std::fwrite(bytes.data(), 1, bytes.size(), temporaryFile.file) != bytes.size() ||
        !platform::flushToDisk(temporaryFile.file))
        throw std::runtime_error("Cannot write " + temporary + " (is the disk full?)");

    // A hard link names the whole file at once and, unlike a rename, never
    // replaces what is already there.
    boost::system::error_code error;
    boost::filesystem::create_hard_link(temporary, target, error);
    if (!error)
        return;
    if (boost::filesystem::exists(target))
        throw std::runtime_error("Will not replace " + path + ", which exists");
    // File systems without hard links: a rename names it whole as well.
    boost::filesystem::rename(temporary, target, error);
    if (error)
        throw std::runtime_error("Cannot name the replay " + path + ": " + error.message());
}

std::string ReplayFile::save(const std::string& directory, const std::string& prefix, const Replay& replay)
{
    boost::system::error_code error;
    boost::filesystem::create_directories(directory, error);
    if (error || !boost::filesystem::is_directory(directory))
        throw std::runtime_error("Cannot make the replay directory " + directory +
                                 (error ? ": " + error.message() : ""));
    const std::string stem = prefix + "-" + utcStamp(millisecondsNow());
    const int attempts = 100;
    for (int attempt = 1;; ++attempt) {
        const std::string name = stem + (attempt == 1 ? "" : "_" + std::to_string(attempt)) + extension;
        const std::string path = (boost::filesystem::path(directory) / name).string();
        try {
            write(path, replay);
            return path;
        } catch (const std::exception&) {
            // A name already taken (in the same millisecond) moves on to the
            // next one; any other failure is final.
            if (attempt == attempts || !boost::filesystem::exists(path))
                throw;
        }
    }
}

} // namespace Korvex
