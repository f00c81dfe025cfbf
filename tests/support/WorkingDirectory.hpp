#pragma once

#include <boost/filesystem.hpp>

namespace KorvexTest {

/// Moves the process into a new empty directory for its lifetime, then back,
/// and removes the directory: for code that writes into the working directory.
class ScopedWorkingDirectory {
  public:
    ScopedWorkingDirectory()
        : previous(boost::filesystem::current_path()),
          path(boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("korvex-test-%%%%-%%%%"))
    {
        boost::filesystem::create_directories(path);
        boost::filesystem::current_path(path);
    }

    ~ScopedWorkingDirectory()
    {
        boost::system::error_code ignored;
        boost::filesystem::current_path(previous, ignored);
        boost::filesystem::remove_all(path, ignored);
    }

    ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
    ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

    /// The directory the process works in meanwhile.
    const boost::filesystem::path& get() const { return path; }

  private:
    boost::filesystem::path previous;
    boost::filesystem::path path;
};

} // namespace KorvexTest
