/*
 * Checks how entity ids are handed out, looked up and given back, and which calls are refused. A
 * new manager is built in each test, so the ids expected there follow from that test's own
 * creations, the first being 2. Refusals are compared by the text messageOf returns, and the ids
 * in the list are then read to show that the failed call changed nothing. A manager with a tiny id
 * limit brings wrap-around and exhaustion within a few calls.
 */
#include <Korvex/EntityManager.hpp>

#include "WorldTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using Korvex::Entity;
using Korvex::EntityID;
using Korvex::EntityManager;

using KorvexTest::messageOf;

namespace {

// An id space of {1, 2, 3}, small enough to run out of.
class SmallManager : public EntityManager {
  public:
    // The limit itself is not an id: counting up to 4 gives remainder 0, which is turned into 1.
    EntityID getIdLimit() override { return 4; }
};

// Keeps the order of the input, so comparing the result checks the order of the entities as well
// as which ones are there.
std::vector<EntityID> idsOf(const std::vector<Entity*>& entities)
{
    std::vector<EntityID> ids;
    for (Entity* entity : entities)
        ids.push_back(entity->getId());
    return ids;
}

} // namespace

TEST(EntityManager, HandsOutIdsFromTwoWithFreshUnregisteredRecords)
{
    EntityManager manager;
    EXPECT_EQ(manager.createEntity(), 2u);
    EXPECT_EQ(manager.createEntity(), 3u);
    EXPECT_EQ(manager.createEntity(), 4u);
    // The largest 64-bit unsigned value, 2^64 - 1.
    EXPECT_EQ(manager.getIdLimit(), 18446744073709551615u);

    Entity* entity = manager.getEntity(3);
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(entity->getId(), 3u);
    EXPECT_FALSE(entity->isRegistered());
    EXPECT_TRUE(entity->getComponents().empty());
}

TEST(EntityManager, LooksUpOnlyLivingEntities)
{
    EntityManager manager;
    const EntityID a = manager.createEntity();
    const EntityID b = manager.createEntity();
    manager.destroyEntity(a);

    EXPECT_EQ(manager.getEntity(0), nullptr) << "0 means no entity";
    EXPECT_EQ(manager.getEntity(99), nullptr) << "never handed out";
    EXPECT_EQ(manager.getEntity(a), nullptr) << "destroyed";
    EXPECT_NE(manager.getEntity(b), nullptr);
}

TEST(EntityManager, DestroyingKeepsTheOthersInCreationOrder)
{
    EntityManager manager;
    manager.createEntity();
    manager.createEntity();
    manager.createEntity();

    // Ids start at 2, so the second of the three entities has id 3.
    Entity* middle = manager.getEntity(3);
    manager.destroyEntity(*middle);

    EXPECT_EQ(idsOf(manager.getEntities()), (std::vector<EntityID>{2, 4}));
}

TEST(EntityManager, DestroyingAMissingIdThrowsAndChangesNothing)
{
    EntityManager manager;
    const EntityID id = manager.createEntity();
    manager.createEntity();
    manager.destroyEntity(id);

    EXPECT_EQ(messageOf([&] { manager.destroyEntity(id); }),
              "Tried to remove entity with ID #2 which does not exist!");
    EXPECT_EQ(messageOf([&] { manager.destroyEntity(0); }),
              "Tried to remove entity with ID #0 which does not exist!");
    EXPECT_EQ(idsOf(manager.getEntities()), (std::vector<EntityID>{3}));
}

TEST(EntityManager, RecordsStayPutWhileMoreAreCreated)
{
    EntityManager manager;
    const EntityID first = manager.createEntity();
    Entity* record = manager.getEntity(first);
    // Enough creations to make a plain growing array of records reallocate, which would leave
    // record dangling.
    for (int i = 0; i < 1000; ++i)
        manager.createEntity();
    EXPECT_EQ(manager.getEntity(first), record) << "systems keep Entity* across steps";
    EXPECT_EQ(record->getId(), first);
}

TEST(EntityManager, WrapsAroundTheIdLimitAndRunsOut)
{
    SmallManager manager;
    EXPECT_EQ(manager.createEntity(), 2u);
    EXPECT_EQ(manager.createEntity(), 3u);
    EXPECT_EQ(manager.createEntity(), 1u) << "the counter reaches the limit; remainder 0 becomes 1";
    EXPECT_EQ(messageOf([&] { manager.createEntity(); }), "Out of Entity IDs!");
    EXPECT_EQ(idsOf(manager.getEntities()), (std::vector<EntityID>{2, 3, 1}))
        << "running out changes nothing";
}

TEST(EntityManager, SearchFindsTheLowestFreeIdAndMovesTheCounterPastIt)
{
    SmallManager manager;
    manager.createEntity(); // 2
    manager.createEntity(); // 3
    manager.createEntity(); // 1
    manager.destroyEntity(2);

    // With 1 and 3 alive, 2 is the one id left below the limit, so the search has to return it.
    EXPECT_EQ(manager.createEntity(), 2u);

    // The counter now stands at 3: the next candidate is 4 % 4 -> 1, which
    // is free once 1 is gone.
    manager.destroyEntity(1);
    EXPECT_EQ(manager.createEntity(), 1u);
}
