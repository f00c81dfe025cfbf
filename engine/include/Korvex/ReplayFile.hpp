#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace Korvex {

/// A demo stream with what is needed to trust it later: which game recorded
/// it, at how many steps per second, and the game's own digest of its state
/// at the end of the recording, against which a replay can be checked.
struct Replay {
    /// The game that recorded it (at most 255 bytes).
    std::string game;
    /// The fixed steps per second it was recorded at.
    std::uint32_t stepsPerSecond = 0;
    /// The demo stream (see DemoStream).
    std::string stream;
    /// What the game says its state was when the recording ended, in the
    /// game's own terms; empty when it said nothing (at most 65535 bytes).
    std::string digest;
};

/// A file that is not a replay, or one that is broken: says which file and
/// at which byte.
class ReplayFileError : public std::runtime_error {
  public:
    /// "<file>, byte <offset>: <reason>".
    ReplayFileError(const std::string& file, std::uint64_t offset, const std::string& reason);

    /// The file, as it was named.
    const std::string& file() const { return fileName; }
    /// The byte at which the trouble lies.
    std::uint64_t offset() const { return byteOffset; }

  private:
    std::string fileName;
    std::uint64_t byteOffset;
};

/// Replay files: their layout (ReplayFile.md beside the sources), reading
/// them and writing them so that a file under a replay's name is always
/// whole.
class ReplayFile {
  public:
    /// The first eight bytes of every replay file.
    static const std::string magic;
    /// The newest layout this program writes and reads.
    static constexpr std::uint16_t version = 1;
    /// What replay files are named with.
    static const std::string extension;

    /// The largest file that readBytes() and read() take: 64 MiB, weeks of
    /// play at the rates the engine's games record.
    static constexpr std::uint64_t maxFileBytes = 64ull << 20;

    /// The bytes of a replay file holding `replay`. Throws std::runtime_error
    /// when the game's name or the digest is too long for the layout.
    static std::string encode(const Replay& replay);

    /// The replay in the bytes of a file. Throws ReplayFileError, naming
    /// `file` and the offset, when they are not a replay file, are of a newer
    /// layout, are cut short or disagree with their own length.
    static Replay decode(const std::string& bytes, const std::string& file);

    /// decode(), taking the bytes over: the stream keeps their buffer, so a
    /// file's bytes are never held twice.
    static Replay decode(std::string&& bytes, const std::string& file);

    /// Whether the bytes begin as a replay file does (they may still be
    /// broken further on).
    static bool looksLikeReplay(const std::string& bytes);

    /// The bytes of the file at `path`, a replay file or not. Throws
    /// ReplayFileError when it cannot be opened, is a directory, is not a
    /// regular file (a FIFO or a device: refused at once, never waited on),
    /// is larger than maxFileBytes, changes size while it is read, fails
    /// part-way (at the byte where reading stopped) or does not fit in memory.
    static std::string readBytes(const std::string& path);

    /// Reads and decodes the file at `path`, refusing it as readBytes() does.
    /// The fixed part is read and checked first, so a file that is not a
    /// replay is refused after its first bytes however large it is; the
    /// stream is then read straight into the replay, so reading takes the
    /// file's size and a small constant. Throws ReplayFileError.
    static Replay read(const std::string& path);

    /// Writes `replay` to `path`, whole or not at all: the bytes go to a
    /// temporary file beside it, which is flushed to the disk and only then
    /// given the name. An existing file is never replaced. Throws
    /// std::runtime_error when the file cannot be written or the name is
    /// taken; nothing is left under the name then.
    static void write(const std::string& path, const Replay& replay);

    /// Writes `replay` into `directory` under a new name that sorts by the
    /// time of saving: `<prefix>-YYYYMMDD-HHMMSS-mmm.replay` (UTC), with
    /// `_2`, `_3`, ... before the extension should the name be taken. Makes
    /// the directory when it is missing. Returns the file's path; throws
    /// std::runtime_error when the directory cannot be made or written.
    static std::string save(const std::string& directory, const std::string& prefix, const Replay& replay);
};

} // namespace Korvex
