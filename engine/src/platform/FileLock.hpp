#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace Korvex::platform {

// Advisory locks that tell a file some running program is writing from one
// that an ended program left behind. Only programs that ask for the lock
// are kept out; reading and writing the file's bytes are never hindered.

/// Creates a new file at `path` for writing (never one that is there
/// already) and takes an exclusive lock on it, held for as long as the
/// returned file is open, through renames and links. Null on failure, with
/// errno set.
std::FILE* createLocked(const std::string& path);

/// createLocked() under a name beside `path` that nothing looks for
/// (creationNameOf()), which is then given `path` without ever replacing a
/// file there: whoever finds the file under `path` finds it locked. Null on
/// failure, with errno set, and nothing left behind.
std::FILE* createLockedAs(const std::string& path);

/// Whether `name` (a file name, no directory) is one that createLockedAs()
/// creates files under before they get their own: a kill in between leaves
/// such an empty file behind.
bool isCreationName(const std::string& name);

/// A lock taken on a file that another program may hold, without waiting.
class FileLock {
  public:
    /// What take() found.
    enum class Taken {
        /// The lock is ours, on the file `path` names now.
        locked,
        /// Another open file holds it: someone is writing the file.
        busy,
        /// Nothing is under the name any more, or a different file is.
        gone,
        /// Not a regular file, or it cannot be opened: no lock taken.
        other,
    };

    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    /// Tries to lock the file at `path`; the lock is held until release()
    /// or the destructor.
    Taken take(const std::string& path);
    /// Lets the lock go.
    void release();

  private:
    std::intptr_t handle = -1;
};

} // namespace Korvex::platform
