#pragma once

#include <SFML/System/Vector2.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <streambuf>
#include <string>
#include <vector>

namespace Korvex {

/// The demo stream, the byte format of recorded input, in one place: the
/// InputManager records and replays through it, tools and recovery read it.
/// One header byte (1 when every record carries a mouse position, else 0),
/// then frame records, little-endian:
///
///     frame delta   1 byte: 0..254 steps since the frame after the record
///                   before; 255 announces the absolute frame in 4 bytes
///     mouse x, y    4 + 4 bytes, signed, only when the header says so
///     mode          1 byte, the input mode in force
///     change count  1 byte, then that many (mode, id, value) triples in
///                   ascending (mode, id) order
///
/// The first record is the snapshot of every bound input at frame 0. There
/// is no magic number, version, length or checksum (a replay file adds
/// them); the stream ends with its last record. Frames are unsigned 32-bit
/// and never wrap around: a delta past frame 4294967295, or any record after
/// one at that frame, breaks the stream there.
///
///     const DemoStream::Walk walk = DemoStream::walk(bytes); // never throws
///     if (!walk.complete())
///         std::cout << "the stream " << walk.broken->describe() << "\n";
///     for (const DemoStream::Entry& record : walk.records)
///         std::cout << "frame " << record.frame << ": " << record.changes.size() << " changes\n";
class DemoStream {
  public:
    /// The frame-delta byte that announces an absolute frame.
    static constexpr std::uint8_t frameEscape = 255;
    /// The most changes one record holds.
    static constexpr std::size_t maxChanges = 255;
    /// The longest record: escape and absolute frame, mouse position, mode,
    /// change count and the most changes.
    static constexpr std::size_t maxRecordSize = 1 + 4 + 8 + 1 + 1 + maxChanges * 3;

    /// One change entry of a record.
    struct Change {
        std::uint8_t mode = 0; ///< the input's mode
        std::uint8_t id = 0;   ///< the input's id
        std::int8_t value = 0; ///< its value from this record on
    };

    /// What a frame record says, after its frame delta.
    struct Record {
        /// The mouse position; (0, 0) when the stream carries none.
        sf::Vector2i mouse;
        /// The input mode in force.
        std::uint8_t mode = 0;
        /// The number of changes.
        std::size_t count = 0;
        /// The changes as they stand in the stream: mode, id and value
        /// (two's complement) of each, count × 3 bytes.
        std::array<std::uint8_t, maxChanges * 3> changes{};

        /// The i-th change.
        Change change(std::size_t i) const;
    };

    /// Where a stream broke off: the part that was due, the byte at which
    /// that part began and the byte at which the stream ended.
    struct Break {
        /// "the header", "a frame delta" or "a frame record".
        const char* part = "";
        /// The byte at which that part began.
        std::uint64_t partStart = 0;
        /// The byte at which the stream ended (or, when it breaks by its
        /// frames, the byte at which reading stopped).
        std::uint64_t end = 0;
        /// The stream did not end there: its next record would have carried
        /// the frame past the last one there is.
        bool frameOverflow = false;

        /// "ends at byte 17 inside a frame record starting at byte 12",
        /// "ends at byte 13 where a frame delta is due", or "breaks at byte
        /// 61, where a frame delta would carry the frame past 4294967295".
        std::string describe() const;
    };

    /// Encodes records as the recorder writes them. It keeps what the frame
    /// deltas are counted from, so one writer serves one stream.
    class Writer {
      public:
        /// Starts a stream: the header byte to write. The next record is the
        /// snapshot.
        std::uint8_t begin(bool mouse);

        /// Encodes the record of `frame` into `out`, which has room for
        /// maxRecordSize bytes, and returns its length. `changes` holds
        /// `count` (at most maxChanges) entries laid out as in the stream.
        /// The mouse position is written when the stream carries it.
        std::size_t encode(std::uint8_t* out, std::uint32_t frame, sf::Vector2i mouse, std::uint8_t mode,
                           const std::uint8_t* changes, std::size_t count);

        /// Whether a recording that ran `frame` steps needs the empty closing
        /// record that says how long it ran: unless its last step wrote a
        /// record.
        bool needsClosingRecord(std::uint32_t frame) const;

        /// Encodes into `out` (room for maxRecordSize bytes) the closing
        /// record of a recording that ran `frame` steps: no changes, at that
        /// frame, with the mode and mouse position in force. Returns its
        /// length; 0, writing nothing, when none is needed.
        std::size_t close(std::uint8_t* out, std::uint32_t frame, sf::Vector2i mouse, std::uint8_t mode);

        /// Goes on from records another writer wrote: a stream whose records
        /// carry the mouse position when `mouse` is set, whose snapshot is
        /// written, and whose last record a step wrote stands at
        /// `lastStepRecord` (empty: no step wrote one).
        void resume(bool mouse, std::optional<std::uint32_t> lastStepRecord);

      private:
        bool mouse = false;
        bool snapshotWritten = false;
        // The snapshot is the last record written: no step has written one.
        bool snapshotIsLast = false;
        std::uint32_t lastRecordFrame = 0;
    };

    /// Reads a stream the way playback consumes it, step by step, from any
    /// std::istream (not owned). Every read checks what arrived; a record is
    /// read whole before it is handed out, and nothing beyond the bytes that
    /// arrived is ever used.
    class Reader {
      public:
        /// What one playback step found.
        enum class Step {
            /// No record stands at this frame.
            idle,
            /// The record of this frame was read: record() holds it.
            record,
            /// The stream broke off: brokenAt() says where.
            broken,
        };

        /// Starts reading `input` from its current position, which is taken
        /// as byte 0.
        void reset(std::istream& input);

        /// Reads the header. False when the stream is empty.
        bool readHeader();

        /// Reads the snapshot record. False when the stream breaks first.
        bool readSnapshot();

        /// The playback step of `frame` (0 for the first update after the
        /// snapshot): reads the next frame delta when one is due and, when
        /// the next record stands at `frame`, the record.
        Step step(std::uint32_t frame);

        /// True when no byte follows what was read (a look-ahead of one).
        bool atEnd();

        /// Whether the records carry mouse positions (once the header is read).
        bool hasMouse() const { return mouse; }
        /// The record read last.
        const Record& record() const { return current; }
        /// The frame of the next record, as far as its delta has been read.
        std::uint32_t nextRecordFrame() const { return nextFrame; }
        /// Bytes taken from the stream so far.
        std::uint64_t offset() const { return taken; }
        /// Where the stream broke, after a read that failed.
        const Break& brokenAt() const { return broken; }

        /// Where a reader stands: what it has taken of its stream and made
        /// of it (a game's snapshot keeps it, to go back there).
        struct Position {
            bool mouse = false;         ///< the stream carries the mouse
            bool lastFrameUsed = false; ///< a record stood at the last frame there is
            std::uint32_t nextFrame = 0; ///< the frame of the next record, as far as read
            std::uint64_t taken = 0;     ///< bytes taken from the stream
            std::uint64_t partStart = 0; ///< where the part being read began
            Record current;              ///< the record read last
        };

        /// Where the reader stands now.
        Position position() const;

        /// Goes back (or on) to `at`, a position of the stream it reads
        /// now, which is seeked there. False, changing nothing, when the
        /// stream cannot be seeked, or not there.
        bool seek(const Position& at);

      private:
        bool readRecord();
        bool readBytes(std::uint8_t* buffer, std::size_t count);
        bool fail(const char* part);
        Step overflow(const char* part);

        std::istream* input = nullptr;
        // Where byte 0 stands in `input`, for seek(); -1 when it cannot tell.
        std::streamoff origin = -1;
        bool mouse = false;
        // A record stood at the last frame there is: nothing may follow it.
        bool lastFrameUsed = false;
        std::uint32_t nextFrame = 0;
        std::uint64_t taken = 0;
        // Where the part being read began.
        std::uint64_t partStart = 0;
        Break broken;
        Record current;
    };

    /// One record of a walked stream.
    struct Entry {
        /// The byte at which the record (its frame delta) begins.
        std::uint64_t offset = 0;
        /// The frame at which playback applies it; the snapshot's is 0.
        std::uint32_t frame = 0;
        /// The playback step in which it applies, counted from 0 for the
        /// first update after the snapshot; -1 for the snapshot itself, which
        /// applies as the playback starts.
        std::int64_t step = -1;
        /// Whether this is the snapshot, the stream's first record.
        bool snapshot = false;
        /// The mouse position; (0, 0) when the stream carries none.
        sf::Vector2i mouse;
        /// The input mode in force from this record on.
        std::uint8_t mode = 0;
        /// The byte of the record's mode; its change count follows, then the
        /// changes, three bytes each.
        std::uint64_t modeOffset = 0;
        /// The record's changes, in the order the stream gives them (the
        /// recorder's: ascending (mode, id)).
        std::vector<Change> changes;
    };

    /// A whole stream as playback would consume it.
    struct Walk {
        /// Whether the records carry mouse positions.
        bool mouse = false;
        /// The records in order, with where and when each applies; empty
        /// when the walk handed them to a visitor instead.
        std::vector<Entry> records;
        /// How many records the stream holds, the snapshot included.
        std::uint64_t recordCount = 0;
        /// Where the stream broke off; empty when it ends on a record boundary.
        std::optional<Break> broken;
        /// The bytes read: the stream's length, unless its frames break it
        /// before its end.
        std::uint64_t bytes = 0;
        /// The number of updates the playback runs, the one that applies the
        /// last record included; 0 when it ends at the start.
        std::uint64_t steps = 0;

        /// True when the stream ends on a record boundary, after a snapshot.
        bool complete() const { return !broken && recordCount != 0; }
    };

    /// Goes through a stream record by record as playback would consume it,
    /// without taking a step for each frame in between and without keeping
    /// what it has passed: a walk takes the same small memory whatever the
    /// stream's length. Never throws for bad bytes.
    class Walker {
      public:
        /// Walks `input` (not owned; alive while the walker is used) from its
        /// current position, which is taken as byte 0.
        explicit Walker(std::istream& input);

        /// Puts the next record into `entry` (its changes replaced); false
        /// when no record is left, because the stream ended or broke.
        bool next(Entry& entry);

        /// Once next() has returned false: what the walk found, with no
        /// records listed. Before that, what it has found so far.
        const Walk& summary() const { return found; }

      private:
        bool finish(bool brokenOff);
        void fill(Entry& entry, std::uint64_t offset, std::uint32_t frame, std::int64_t step);

        Reader reader;
        Walk found;
        bool started = false;
        bool ended = false;
        bool done = false;
        std::uint32_t frame = 0;
        std::int64_t step = 0;
        std::uint64_t recordStart = 0;
    };

    /// Reads the whole stream from `input` as playback would, without taking
    /// a step for each frame in between, and lists its records. Never throws
    /// for bad bytes. Each listed record costs memory (about 48 bytes and its
    /// changes): for streams from outside, prefer the visiting walk().
    static Walk walk(std::istream& input);

    /// Reads the whole stream from `input` and hands each record to `visit`
    /// as it is read; the records are not kept (Walk::records stays empty).
    static Walk walk(std::istream& input, const std::function<void(const Entry&)>& visit);

    /// walk() over bytes in memory.
    static Walk walk(const std::string& bytes);

    /// The visiting walk() over bytes in memory.
    static Walk walk(const std::string& bytes, const std::function<void(const Entry&)>& visit);

    /// Ends a recorded stream that was cut off (its program ended while it
    /// recorded) as the recorder's stop would have after `frame` steps:
    /// appends the closing record (Writer::close()), with the mode and mouse
    /// position of its last record. Appends nothing when the stream already
    /// reaches that far, or when it does not end on a record boundary (the
    /// snapshot alone is one). Returns whether it appended a record.
    static bool closeAt(std::string& stream, std::uint32_t frame);

    /// An input stream over bytes in memory, read in place rather than
    /// copied as std::istringstream does: the bytes (not owned) must outlive
    /// it and stay unchanged.
    class MemoryInput : public std::istream {
      public:
        /// Reads `bytes` from their first byte.
        explicit MemoryInput(const std::string& bytes);

      private:
        struct Buffer : std::streambuf {
            explicit Buffer(const std::string& bytes);
        };
        Buffer buffer;
    };
};

} // namespace Korvex
