/*
 * Reads values back out of a snapshot's bytes, and finds where two snapshots first differ. The
 * readers share one position, which moves past each value read and which error() quotes. The
 * comparison uses the writer's labels to name the differing spot.
 */
#include <Korvex/Snapshot.hpp>

#include <algorithm>

namespace Korvex {

std::string SnapshotWriter::labelAt(std::size_t offset) const
{
    // Needs the labels in ascending order of offset. The last one at or before the offset wins:
    // with labels at 0 and 8, offset 7 gets the first and 8 the second.
    const auto after = std::upper_bound(labels.begin(), labels.end(), offset,
                                        [](std::size_t at, const Label& label) { return at < label.offset; });
    return after == labels.begin() ? std::string() : std::prev(after)->name;
}

bool SnapshotReader::readBool(const char* what)
{
    const std::size_t start = at;
    const std::uint8_t value = read<std::uint8_t>(what);
    if (value > 1) {
        at = start; // named where it stands
        throw error(what, "a bool of " + std::to_string(value));
    }
    return value == 1;
}

std::string SnapshotReader::readText(const char* what)
{
    const std::uint64_t size = read<std::uint64_t>(what);
    // Checked before the cast and the copy, so a damaged length cannot pass for a shorter one.
    if (size > remaining())
        throw cut(what);
    std::string text(bytes, at, static_cast<std::size_t>(size));
    at += static_cast<std::size_t>(size);
    return text;
}

void SnapshotReader::expectEnd() const
{
    if (at != bytes.size())
        throw SnapshotError("The snapshot goes on after its end, at byte " + std::to_string(at) + " of " +
                            std::to_string(bytes.size()));
}

SnapshotError SnapshotReader::error(const std::string& what, const std::string& why) const
{
    return SnapshotError("The snapshot's " + what + " at byte " + std::to_string(at) + ": " + why);
}

SnapshotError SnapshotReader::cut(const char* what) const
{
    return SnapshotError("The snapshot ends at byte " + std::to_string(bytes.size()) + ", in " + what);
}

std::optional<SnapshotDifference> firstDifference(const SnapshotWriter& labelled, const std::string& other)
{
    const std::string& bytes = labelled.getBytes();
    // If one is a prefix of the other, they differ where the shorter ends: 10 bytes against 12
    // gives offset 10.
    const auto differ = std::mismatch(bytes.begin(), bytes.end(), other.begin(), other.end());
    if (differ.first == bytes.end() && differ.second == other.end())
        return std::nullopt;
    const auto offset = static_cast<std::size_t>(differ.first - bytes.begin());
    return SnapshotDifference{offset, labelled.labelAt(offset)};
}

} // namespace Korvex
