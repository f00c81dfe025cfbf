#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Korvex {

/// Where and with what a replay was recorded: the program's build, so that a
/// replay that no longer plays as it did can be traced to what changed.
struct BuildStamp {
    /// The engine's version, e.g. "0.1.0".
    std::string engine;
    /// The game's own version, as the game states it.
    std::string game;
    /// The compiler and its version, e.g. "GCC 12.2.0".
    std::string compiler;
    /// The build type, e.g. "RelWithDebInfo".
    std::string buildType;
    /// The operating system, e.g. "Linux 6.1.0".
    std::string system;
    /// The processor architecture, e.g. "x86_64".
    std::string processor;

    /// The stamp of the running program, for a game of version `gameVersion`.
    static BuildStamp current(const std::string& gameVersion);

    /// The fields that differ from `other`, as "engine 0.1.0 (here 0.2.0)",
    /// joined by "; "; empty when none does.
    std::string differences(const BuildStamp& other) const;

    /// Whether every field is the same.
    bool operator==(const BuildStamp& other) const;
    /// Whether any field differs.
    bool operator!=(const BuildStamp& other) const { return !(*this == other); }
};

/// A demo stream with what is needed to trust it later: which game recorded
/// it, at how many steps per second, and the game's own digests of its state,
/// every few steps (checkpoints) and at the end of the recording, against
/// which a replay can be checked step by step.
struct Replay {
    /// The layout the replay was read from, or is to be written in.
    std::uint16_t version = 3;
    /// The game that recorded it (at most 255 bytes).
    std::string game;
    /// The fixed steps per second it was recorded at.
    std::uint32_t stepsPerSecond = 0;
    /// The demo stream (see DemoStream).
    std::string stream;
    /// What the game says its state was when the recording ended, in the
    /// game's own terms; empty when it said nothing (at most 65535 bytes).
    std::string digest;

    // From version 2 on; a version 1 file reads with these empty.

    /// Whether the replay was put together from what a recording left behind
    /// when its program ended early, rather than saved when it stopped.
    bool recovered = false;
    /// The build that recorded it.
    BuildStamp build;
    /// When the recording began: milliseconds since 1970-01-01 00:00 UTC
    /// (0: not known).
    std::uint64_t recordedAt = 0;
    /// The steps between two checkpoints; 0 when the game takes none.
    std::uint32_t checkpointInterval = 0;
    /// The game's digest after every checkpointInterval-th step of the
    /// recording, in order: checkpoints[i] follows step (i + 1) ×
    /// checkpointInterval. Each at most 65535 bytes.
    std::vector<std::string> checkpoints;

    // From version 3 on; an older file reads with these 0 and empty.

    /// The random seed the recording started from (0 when the game draws no
    /// random numbers).
    std::uint64_t seed = 0;
    /// The names of the parts of the game's state, when its checkpoints hold
    /// a digest of each: at most 255 names of at most 255 bytes (UTF-8).
    /// With names, every checkpoint is the parts' digests in this order,
    /// each a 2-byte length and that many bytes. Empty when the game names
    /// none.
    std::vector<std::string> parts;
    /// As read from a file of version 3 on: the steps the file says a
    /// playback of its stream runs, which ReplayFile::checkSteps() holds
    /// against the stream; empty otherwise. encode() does not read it: it
    /// writes the steps of the stream it writes.
    std::optional<std::uint64_t> statedSteps;

    /// The step the i-th checkpoint follows.
    std::uint64_t checkpointStep(std::size_t i) const
    {
        return static_cast<std::uint64_t>(i + 1) * checkpointInterval;
    }

    /// The checkpoint that follows `step` (counted as the input manager
    /// counts frames), if one does: the inverse of checkpointStep(). A
    /// recording takes its checkpoints, and a playback compares them, by it.
    std::optional<std::size_t> checkpointAt(std::uint64_t step) const
    {
        if (checkpointInterval == 0 || step == 0 || step % checkpointInterval != 0)
            return std::nullopt;
        return static_cast<std::size_t>(step / checkpointInterval - 1);
    }

    /// How many checkpoints a playback that runs `playbackSteps` steps
    /// (DemoStream::Walk::steps) reaches while it still plays: those of every
    /// frame before the update that applies the last record. A checkpoint
    /// past them could never be compared; saving, recovery and verifying all
    /// count with this.
    std::size_t reachableCheckpoints(std::uint64_t playbackSteps) const
    {
        if (checkpointInterval == 0 || playbackSteps == 0)
            return 0;
        return static_cast<std::size_t>((playbackSteps - 1) / checkpointInterval);
    }
};

/// What a replay file holds before its stream, which ReplayFile::readHead()
/// reads without reading the stream.
struct ReplayHead {
    /// Every field of the replay but its stream, which is left empty.
    Replay replay;
    /// The file byte at which the stream begins.
    std::uint64_t streamOffset = 0;
    /// The length of the stream in bytes.
    std::uint64_t streamLength = 0;
};

/// A file that is not a replay, or one that is broken: says which file and
/// at which byte.
class ReplayFileError : public std::runtime_error {
  public:
    /// "<file>, byte <offset>: <reason>", the file's name as printableName()
    /// shows it: a name read off a directory cannot forge a line.
    ReplayFileError(const std::string& file, std::uint64_t offset, const std::string& reason);

    /// The file, as it was named.
    const std::string& file() const { return fileName; }
    /// The byte at which the trouble lies.
    std::uint64_t offset() const { return byteOffset; }
    /// What is wrong there.
    const std::string& reason() const { return why; }

  private:
    std::string fileName;
    std::uint64_t byteOffset;
    std::string why;
};

/// Replay files: their layout (ReplayFile.md beside the sources), reading
/// them and writing them so that a file under a replay's name is always
/// whole. Reading refuses a file that is not a whole replay with a
/// ReplayFileError that names the file and the byte:
///
///     const Replay replay = ReplayFile::read(path);
///     ReplayFile::checkSteps(replay, DemoStream::walk(replay.stream).steps, path);
///     const std::string copy = ReplayFile::save("replays", "mygame", replay);
class ReplayFile {
  public:
    /// The first eight bytes of every replay file.
    static const std::string magic;
    /// The newest layout this program writes and reads.
    static constexpr std::uint16_t version = 3;
    /// What replay files are named with.
    static const std::string extension;

    /// The largest file that readBytes() and read() take: 64 MiB, weeks of
    /// play at the rates the engine's games record.
    static constexpr std::uint64_t maxFileBytes = 64ull << 20;

    /// The bytes of a replay file holding `replay`, in the layout of its
    /// `version` (1 leaves the version 2 fields out, 2 those of version 3).
    /// Version 3 stores the steps a playback of the stream runs and the
    /// stream's CRC-32, both taken from the stream itself. Throws
    /// std::runtime_error when a name, a digest, a build field or a part's
    /// name is too long for the layout, a checkpoint does not hold the
    /// parts named, or the version is not one this program writes.
    static std::string encode(const Replay& replay);

    /// A checkpoint of named parts: each part's digest, a 2-byte length and
    /// that many bytes, in order. Throws std::runtime_error for a digest
    /// longer than 65535 bytes.
    static std::string joinParts(const std::vector<std::string>& digests);

    /// The digests of the `parts` a checkpoint joins (joinParts()), or
    /// nothing when it does not hold exactly that many.
    static std::optional<std::vector<std::string>> splitParts(const std::string& checkpoint,
                                                              std::size_t parts);

    /// The replay in the bytes of a file. Throws ReplayFileError, naming
    /// `file` and the offset, when they are not a replay file, are of a newer
    /// layout, are cut short, disagree with their own length or (version 3)
    /// hold a stream whose CRC-32 is not the one stored. The steps stored
    /// are not held against the stream here, which would take a walk of it:
    /// see checkSteps().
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

    /// Reads the fixed part of the file at `path`, everything before the
    /// stream, and checks it as read() does, without reading the stream
    /// (whose checksum is therefore not checked). Throws ReplayFileError.
    static ReplayHead readHead(const std::string& path);

    /// Holds the steps a replay's file states (Replay::statedSteps) against
    /// `playbackSteps`, those its stream runs (DemoStream::Walk::steps).
    /// Throws ReplayFileError at the byte of the stored steps, naming `file`,
    /// when they differ; does nothing for a replay that states none.
    static void checkSteps(const Replay& replay, std::uint64_t playbackSteps, const std::string& file);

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
