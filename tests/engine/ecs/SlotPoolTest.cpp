#include <Korvex/SlotPool.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <vector>

using Korvex::SlotPool;

namespace {

// A pool object that counts how many of its kind are alive, so that a test
// sees exactly which objects a pool destroys. Large enough that a block
// holds 16 of them: a few dozen span several blocks.
struct Counted {
    static inline int alive = 0;
    Counted() { ++alive; }
    ~Counted() { --alive; }
    char payload[2040];
};
using CountedPool = SlotPool<Counted>;
static_assert(CountedPool::blockSize == 16, "the tests below count on blocks of 16");

} // namespace

// Freed places are handed out again lowest slot first, kept places only
// once they are released, and the pool's end destroys exactly the live ones.
TEST(SlotPool, HandsOutTheLowestFreeSlotAndKeptPlacesOnlyAfterTheirRelease)
{
    Counted::alive = 0;
    {
        CountedPool pool;
        std::vector<Counted*> bySlot;
        for (CountedPool::Slot expected = 0; expected < 50; ++expected) {
            CountedPool::Slot slot = CountedPool::none;
            Counted* object = pool.construct(slot);
            ASSERT_NE(object, nullptr);
            ASSERT_EQ(slot, expected) << "a fresh pool hands out slots in order";
            EXPECT_EQ(pool.at(slot), object);
            EXPECT_EQ(pool.slotOf(object), slot);
            EXPECT_EQ(pool.slotOf(object->payload + 2000), slot) << "any address inside the place";
            bySlot.push_back(object);
        }
        ASSERT_GE(pool.capacity(), 50u);

        for (CountedPool::Slot slot : {40u, 3u, 17u, 33u})
            pool.destroy(slot);
        for (CountedPool::Slot slot : {0u, 20u, 49u})
            pool.destroy(slot, true);
        EXPECT_EQ(Counted::alive, 43);
        EXPECT_EQ(pool.liveObjectAt(bySlot[0]), nullptr) << "gone at once, though its place is kept";
        EXPECT_EQ(pool.liveObjectAt(bySlot[1]), bySlot[1]);

        std::vector<CountedPool::Slot> again;
        for (int i = 0; i < 5; ++i) {
            CountedPool::Slot slot = CountedPool::none;
            pool.construct(slot);
            again.push_back(slot);
        }
        EXPECT_EQ(again, (std::vector<CountedPool::Slot>{3, 17, 33, 40, 50})) << "kept places wait";

        pool.releaseKept();
        std::vector<CountedPool::Slot> released;
        for (int i = 0; i < 3; ++i) {
            CountedPool::Slot slot = CountedPool::none;
            pool.construct(slot);
            released.push_back(slot);
        }
        EXPECT_EQ(released, (std::vector<CountedPool::Slot>{0, 20, 49}));
        EXPECT_EQ(pool.at(0), bySlot[0]) << "a slot names the same place for the pool's life";
        EXPECT_EQ(Counted::alive, 51);
    }
    EXPECT_EQ(Counted::alive, 0) << "the pool's destructor finds exactly the live objects";
}

TEST(SlotPool, AddressesOutsideTheBlocksBelongToNoSlot)
{
    CountedPool pool;
    const Counted outsider{};
    EXPECT_EQ(pool.slotOf(&outsider), CountedPool::none) << "no blocks yet";
    Counted* object = pool.construct();
    EXPECT_EQ(pool.slotOf(&outsider), CountedPool::none);
    EXPECT_FALSE(pool.is_from(&outsider));
    EXPECT_TRUE(pool.is_from(object));
    EXPECT_EQ(pool.liveObjectAt(&outsider), nullptr);
}

// A walk over a bitmap of slots visits exactly the objects whose bits are
// set, in slot order, across blocks and whole words.
TEST(SlotPool, WalksTheObjectsOfABitmapInSlotOrder)
{
    SlotPool<std::uint64_t> pool;
    std::vector<std::uint64_t*> objects;
    for (std::uint64_t i = 0; i < 3000; ++i) {
        objects.push_back(pool.construct());
        *objects.back() = i;
    }
    ASSERT_GT(pool.capacity(), 2u * SlotPool<std::uint64_t>::blockSize) << "several blocks";
    std::vector<std::uint64_t> bits(pool.capacity() / 64, 0);
    std::vector<std::uint64_t> expected;
    for (std::uint64_t i = 0; i < 3000; ++i)
        if (i % 7 == 0 || (i >= 1024 && i < 1088) || i == 2999) {
            bits[i / 64] |= std::uint64_t(1) << (i % 64);
            expected.push_back(i);
        }
    std::vector<std::uint64_t> visited;
    pool.forEachIn(bits, [&](std::uint64_t& value) { visited.push_back(value); });
    EXPECT_EQ(visited, expected);
}

namespace {

// Makes another object of its own pool as it dies.
struct Phoenix {
    static inline SlotPool<Phoenix>* pool = nullptr;
    static inline std::vector<Phoenix*> born;
    bool rises = false;
    ~Phoenix()
    {
        if (rises)
            born.push_back(pool->construct());
    }
};

} // namespace

// A place is taken until its object's destructor has returned: an object
// made by that destructor must not be built over the one still dying.
TEST(SlotPool, ADestructorThatMakesAnObjectGetsAnotherPlace)
{
    for (const bool keepPlace : {false, true}) {
        SCOPED_TRACE(keepPlace ? "place kept" : "place freed");
        SlotPool<Phoenix> pool;
        Phoenix::pool = &pool;
        Phoenix::born.clear();
        SlotPool<Phoenix>::Slot slot = 0;
        Phoenix* dying = pool.construct(slot);
        ASSERT_NE(dying, nullptr);
        dying->rises = true;
        pool.destroy(slot, keepPlace);
        ASSERT_EQ(Phoenix::born.size(), 1u);
        EXPECT_NE(Phoenix::born[0], dying);
        EXPECT_EQ(pool.construct() == dying, !keepPlace) << "free once the destructor has returned";
    }
}
