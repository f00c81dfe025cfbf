#pragma once

#include <SFML/System/Vector2.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace Korvex {

/// Bytes that cannot be restored: cut short, of another game or another
/// layout, or not what the state they are restored into holds. Whatever
/// refuses them leaves the state as it was.
class SnapshotError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// The state of a running game written out as bytes, value after value, to
/// be restored exactly (SnapshotReader reads them back in the same order).
/// The bytes are this build's and this machine's own, in its byte order:
/// they go back into the same program, never into a file.
///
/// A writer made to keep labels also keeps where each part of the state begins
/// ("engine", "entity #42: Drone"), so that two snapshots that ought to be
/// equal can say where they first differ (labelAt()); labels cost nothing
/// otherwise.
///
///     Korvex::SnapshotWriter out;
///     out.label([] { return std::string("score"); });
///     out.write(score);
///     Korvex::SnapshotReader in(out.getBytes());
///     score = in.read<std::uint32_t>("the score");
class SnapshotWriter {
  public:
    /// An empty snapshot, which keeps labels when asked to.
    explicit SnapshotWriter(bool keepLabels = false) : labelled(keepLabels) {}

    /// Appends a number, an enumeration or a bool. Structures are written
    /// field by field: their padding would hold whatever the bytes happen to
    /// be, and two equal states would not give equal snapshots.
    template <class T> void write(T value)
    {
        static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>, "write a structure field by field");
        append(&value, sizeof value);
    }

    /// Appends both coordinates of a vector.
    template <class T> void write(const sf::Vector2<T>& value)
    {
        write(value.x);
        write(value.y);
    }

    /// Appends a text: its length, then its bytes.
    void write(const std::string& text)
    {
        write(static_cast<std::uint64_t>(text.size()));
        append(text.data(), text.size());
    }

    /// Appends `size` bytes as they are.
    void append(const void* data, std::size_t size)
    {
        bytes.append(static_cast<const char*>(data), size);
    }

    /// Names the part of the state whose bytes follow, up to the next label;
    /// `name()` is called only when the writer keeps labels.
    template <class Name> void label(Name&& name)
    {
        if (labelled)
            labels.push_back({bytes.size(), std::forward<Name>(name)()});
    }

    /// Whether labels are kept.
    bool isLabelled() const { return labelled; }

    /// The bytes written so far.
    const std::string& getBytes() const { return bytes; }

    /// The label of the part that holds byte `offset`: the last one given
    /// before it ("" before the first, or without labels).
    std::string labelAt(std::size_t offset) const;

  private:
    struct Label {
        std::size_t offset;
        std::string name;
    };

    bool labelled;
    std::string bytes;
    std::vector<Label> labels;
};

/// Reads back what a SnapshotWriter wrote, in the same order. Reading past
/// the end throws SnapshotError, naming what was due and where.
class SnapshotReader {
  public:
    /// Reads `snapshot`, which must outlive the reader.
    explicit SnapshotReader(const std::string& snapshot) : bytes(snapshot) {}

    /// The next number or enumeration; `what` names it for the error.
    template <class T> T read(const char* what)
    {
        static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>, "read a structure field by field");
        static_assert(!std::is_same_v<T, bool>, "readBool() checks that the byte is a bool");
        T value;
        take(&value, sizeof value, what);
        return value;
    }

    /// The next bool, which must be 0 or 1.
    bool readBool(const char* what);

    /// The next vector.
    template <class T> sf::Vector2<T> readVector(const char* what)
    {
        const T x = read<T>(what);
        return {x, read<T>(what)};
    }

    /// The next text.
    std::string readText(const char* what);

    /// Copies the next `size` bytes to `data`.
    void take(void* data, std::size_t size, const char* what)
    {
        if (size > bytes.size() - at)
            throw cut(what);
        std::memcpy(data, bytes.data() + at, size);
        at += size;
    }

    /// Bytes read so far.
    std::size_t offset() const { return at; }
    /// Bytes not read yet.
    std::size_t remaining() const { return bytes.size() - at; }

    /// Throws SnapshotError unless every byte has been read.
    void expectEnd() const;

    /// An error that names `what` and where the reader stands: "the
    /// snapshot's input bindings at byte 12: ...".
    SnapshotError error(const std::string& what, const std::string& why) const;

  private:
    SnapshotError cut(const char* what) const;

    const std::string& bytes;
    std::size_t at = 0;
};

/// Where two snapshots first differ.
struct SnapshotDifference {
    /// The first byte that differs (or the length of the shorter one).
    std::size_t offset = 0;
    /// The part of the state it lies in, as `labelled` names it.
    std::string part;
};

/// Where `labelled`'s bytes and `other` first differ, named by the labels of
/// `labelled`; nothing when they are equal.
std::optional<SnapshotDifference> firstDifference(const SnapshotWriter& labelled, const std::string& other);

} // namespace Korvex
