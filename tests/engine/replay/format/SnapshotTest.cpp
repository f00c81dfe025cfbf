// The bytes of a snapshot: values read back as they were written, a cut or a
// byte that cannot be what is due refused with where it stands, and two
// snapshots that ought to be equal saying where they part.

#include <Korvex/Snapshot.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace {

// Writes one value of each kind the readers below ask for, in the order they must ask. The step
// takes bytes 0 to 3, the zero 4 to 7, the position 8 to 15 and the hit points 16 to 19; the text
// and the bool follow.
std::string sample(bool labelled, std::int32_t hitPoints)
{
    Korvex::SnapshotWriter out(labelled);
    out.label([] { return std::string("the engine"); });
    // The type is spelled out because it sets how many bytes are written, and the reader has to
    // ask for the same one.
    out.write(std::uint32_t{1260});
    out.write(-0.0f);
    out.label([] { return std::string("entity #42: Drone"); });
    out.write(sf::Vector2f(1.5f, -2.0f));
    out.write(hitPoints);
    out.write(std::string("drones"));
    out.write(true);
    return out.getBytes();
}

} // namespace

TEST(Snapshot, ValuesReadBackAsTheyWereWritten)
{
    const std::string bytes = sample(false, 7);
    Korvex::SnapshotReader in(bytes);
    EXPECT_EQ(in.read<std::uint32_t>("step"), 1260u);
    const float zero = in.read<float>("zero");
    // -0 equals 0 in a comparison, so only the sign bit shows whether it was kept.
    EXPECT_TRUE(zero == 0.0f && std::signbit(zero)) << "bit for bit, -0 included";
    EXPECT_EQ(in.readVector<float>("position"), sf::Vector2f(1.5f, -2.0f));
    EXPECT_EQ(in.read<std::int32_t>("hit points"), 7);
    EXPECT_EQ(in.readText("name"), "drones");
    EXPECT_TRUE(in.readBool("flag"));
    EXPECT_NO_THROW(in.expectEnd());
    EXPECT_EQ(sample(true, 7), bytes) << "labels add no byte";
}

TEST(Snapshot, ACutOrAByteThatCannotBeWhatIsDueIsRefusedWithWhereItStands)
{
    const std::string bytes = sample(false, 7);
    // Every length short of the whole is tried. The flag is the last byte, so even a cut of one
    // byte must make one of these reads throw, and which one depends on the size.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        const std::string cut = bytes.substr(0, size);
        Korvex::SnapshotReader in(cut);
        EXPECT_THROW(
            {
                in.read<std::uint32_t>("step");
                in.read<float>("zero");
                in.readVector<float>("position");
                in.read<std::int32_t>("hit points");
                in.readText("name");
                in.readBool("flag");
            },
            Korvex::SnapshotError)
            << size << " bytes";
    }
    // With every bit set, the text's length is far beyond what the snapshot holds. The refusal
    // gives byte 8, where the bytes end.
    const std::string text = std::string(8, '\xff');
    Korvex::SnapshotReader huge(text);
    try {
        huge.readText("name");
        ADD_FAILURE() << "read a text longer than the snapshot";
    } catch (const Korvex::SnapshotError& error) {
        EXPECT_EQ(std::string(error.what()), "The snapshot ends at byte 8, in name");
    }
    // A bool is one byte, and a value such as 2 is refused instead of being taken for true.
    const std::string two(1, '\x02');
    Korvex::SnapshotReader notBool(two);
    try {
        notBool.readBool("flag");
        ADD_FAILURE() << "took 2 for a bool";
    } catch (const Korvex::SnapshotError& error) {
        EXPECT_EQ(std::string(error.what()), "The snapshot's flag at byte 0: a bool of 2");
    }
    // The bytes are whole here, but only the first four are read, so expectEnd must refuse the
    // rest.
    Korvex::SnapshotReader longer(bytes);
    longer.read<std::uint32_t>("step");
    EXPECT_THROW(longer.expectEnd(), Korvex::SnapshotError);
}

TEST(Snapshot, TwoSnapshotsSayWhereTheyPart)
{
    // A label covers the bytes written after it until the next label: 0 to 3 belong to the engine,
    // 4 to 11 to the drone, whose two numbers share one label.
    Korvex::SnapshotWriter labelled(true);
    labelled.label([] { return std::string("the engine"); });
    labelled.write(std::uint32_t{1260});
    labelled.label([] { return std::string("entity #42: Drone"); });
    labelled.write(std::int32_t{7});
    labelled.write(std::int32_t{8});
    const std::string& same = labelled.getBytes();
    EXPECT_FALSE(Korvex::firstDifference(labelled, same));

    std::string other = same;
    // Byte 9 lies in the drone's second number; flipping a bit makes sure the byte differs
    // whatever it was.
    other[9] ^= 1;
    const auto inDrone = Korvex::firstDifference(labelled, other);
    ASSERT_TRUE(inDrone);
    EXPECT_EQ(inDrone->offset, 9u);
    EXPECT_EQ(inDrone->part, "entity #42: Drone");

    other = same;
    other[0] ^= 1;
    EXPECT_EQ(Korvex::firstDifference(labelled, other)->part, "the engine");
    // Where one snapshot is the start of the other, they part at the shorter one's end: byte 6,
    // inside the drone's first number.
    const auto shorter = Korvex::firstDifference(labelled, same.substr(0, 6));
    ASSERT_TRUE(shorter);
    EXPECT_EQ(shorter->offset, 6u);
    EXPECT_EQ(shorter->part, "entity #42: Drone");
}
