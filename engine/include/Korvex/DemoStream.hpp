#pragma once

#include <SFML/System/Vector2.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace Korvex {

/// The byte format of recorded input, the demo stream, in one place: the
/// InputManager records and replays through it, tools read it.
///
/// A stream is one header byte (1 when every record carries a mouse
/// position, else 0) and then frame records, little-endian:
///
///     frame delta   1 byte: 0..254 steps since the frame after the record
///                   before; 255 announces the absolute frame in 4 bytes
///     mouse x, y    4 + 4 bytes, signed, only when the header says so
///     mode          1 byte, the input mode in force
///     change count  1 byte, then that many (mode, id, value) triples in
///                   ascending (mode, id) order
///
/// The first record is the snapshot of every bound input at frame 0. The
/// stream carries no magic number, version, length or checksum; it ends
/// with the last byte of its last record.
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
        /// The byte at which the stream ended.
        std::uint64_t end = 0;

        /// "ends at byte 17 inside a frame record starting at byte 12", or
        /// "ends at byte 13 where a frame delta is due".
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

      private:
        bool readRecord();
        bool readBytes(std::uint8_t* buffer, std::size_t count);
        bool fail(const char* part);

        std::istream* input = nullptr;
        bool mouse = false;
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
        /// applies as the playback starts. (Steps count on where a garbled
        /// stream makes the frame wrap around.)
        std::int64_t step = -1;
        /// Whether this is the snapshot, the stream's first record.
        bool snapshot = false;
        /// The mouse position; (0, 0) when the stream carries none.
        sf::Vector2i mouse;
        /// The input mode in force from this record on.
        std::uint8_t mode = 0;
        /// The record's changes, in ascending (mode, id) order.
        std::vector<Change> changes;
    };

    /// A whole stream as playback would consume it.
    struct Walk {
        /// Whether the records carry mouse positions.
        bool mouse = false;
        /// The records in order, with where and when each applies.
        std::vector<Entry> records;
        /// Where the stream broke off; empty when it ends on a record boundary.
        std::optional<Break> broken;
        /// The stream's length in bytes.
        std::uint64_t bytes = 0;
        /// The number of updates the playback runs, the one that applies the
        /// last record included; 0 when it ends at the start.
        std::uint64_t steps = 0;

        /// True when the stream ends on a record boundary, after a snapshot.
        bool complete() const { return !broken && !records.empty(); }
    };

    /// Reads the whole stream from `input` as playback would, without taking
    /// a step for each frame in between. Never throws for bad bytes.
    static Walk walk(std::istream& input);

    /// walk() over bytes in memory.
    static Walk walk(const std::string& bytes);
};

} // namespace Korvex
