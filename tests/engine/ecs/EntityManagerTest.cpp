/*
 * Exercises EntityManager from outside: entities are created and destroyed, then getEntity and
 * getEntities show what is left. Every test builds its own manager, so the literal ids in the
 * expectations rest on a fresh one starting at 2. A subclass with a tiny id limit brings
 * wrap-around and exhaustion within a few calls, and the last test stresses lookup with up to
 * 70000 ids. Failures are checked through messageOf, which makes the wording of the exceptions
 * part of what is tested.
 */
#include <Korvex/EntityManager.hpp>

#include "WorldTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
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
    // The limit itself is not an id: candidates are taken modulo 4, and since 0 stands for no
    // entity, 1, 2 and 3 remain.
    EntityID getIdLimit() override { return 4; }
};

// Keeps the order of the given records, so comparing the result checks their order as well as
// which of them live.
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
    // The default limit is 2^64 - 1, too far away to reach by creating entities, hence
    // SmallManager for the wrap-around tests.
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

    // This overload takes the record instead of the id. The pointer is not used again after the
    // call, because its entity is gone.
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

    // The first id of a fresh manager is 2, which is where the #2 in the message comes from.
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
    // Taken before the thousand creations, so storage that moved its records while growing would
    // fail the comparison below.
    Entity* record = manager.getEntity(first);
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
    // With 1, 2 and 3 all alive no candidate is free, so the fourth call must throw instead of
    // reusing an id.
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
    // Now 2 is the one free id, so the search has to arrive there whichever candidate it tries
    // first.
    manager.destroyEntity(2);

    EXPECT_EQ(manager.createEntity(), 2u);

    // The counter now stands at 3: the next candidate is 4 % 4 -> 1, which
    // is free once 1 is gone.
    manager.destroyEntity(1);
    EXPECT_EQ(manager.createEntity(), 1u);
}

// The registry is a hash table that keeps neighbouring ids in neighbouring
// slots; these patterns leave long runs, holes and ids far above the table's
// size, which is where such a table goes wrong.
TEST(EntityManager, FindsExactlyTheLivingEntitiesAfterChurn)
{
    // kept decides from the creation index and the id whether an entity survives. It is a plain
    // function pointer, so the lambdas in the table must not capture anything.
    struct Case {
        const char* what;
        int created;
        bool (*kept)(int index, EntityID id);
        bool destroyBackwards;
    };
    const Case cases[] = {
        {"every other one destroyed", 3000, [](int index, EntityID) { return index % 2 == 0; }, false},
        {"all but a few destroyed, last first", 3000, [](int index, EntityID) { return index % 997 == 0; },
         true},
        {"ids far beyond the table, a few kept", 70000, [](int, EntityID id) { return id % 4096 == 5; },
         false},
        {"a block in the middle destroyed", 5000,
         [](int index, EntityID) { return index < 1000 || index >= 4000; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EntityManager manager;
        std::vector<EntityID> kept;
        std::vector<EntityID> doomed;
        for (int i = 0; i < c.created; ++i) {
            // Without a wrap the id is i + 2, so the 997 case keeps indexes 0, 997, 1994 and 2991
            // as ids 2, 999, 1996 and 2993.
            const EntityID id = manager.createEntity();
            (c.kept(i, id) ? kept : doomed).push_back(id);
            // Churn: destroy as we go for the large case, so the table stays
            // small while the ids grow.
            if (c.created > 10000 && !c.kept(i, id)) {
                manager.destroyEntity(id);
                // Already destroyed, so it must leave the list: the loop below would otherwise
                // destroy it twice and throw.
                doomed.pop_back();
            }
        }
        if (c.destroyBackwards)
            std::reverse(doomed.begin(), doomed.end());
        for (EntityID id : doomed)
            manager.destroyEntity(id);

        for (EntityID id : kept) {
            Entity* entity = manager.getEntity(id);
            ASSERT_NE(entity, nullptr) << "id " << id;
            ASSERT_EQ(entity->getId(), id);
        }
        const std::set<EntityID> living(kept.begin(), kept.end());
        // The ids handed out run from 2 to created + 1, so this bound covers all of them and also
        // 0 and 1.
        for (EntityID id = 0; id < static_cast<EntityID>(c.created) + 2; ++id) {
            if (living.count(id) == 0) {
                ASSERT_EQ(manager.getEntity(id), nullptr) << "id " << id;
            }
        }
        EXPECT_EQ(idsOf(manager.getEntities()), kept) << "creation order";
        // The id after the last kept one is dead in all four cases: 3001, 2994 and 69638 were
        // destroyed, and 5002 was not handed out.
        EXPECT_EQ(messageOf([&] { manager.destroyEntity(kept.back() + 1); }),
                  "Tried to remove entity with ID #" + std::to_string(kept.back() + 1) +
                      " which does not exist!");
    }
}
