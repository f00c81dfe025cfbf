#include <Korvex/EntityBitset.hpp>
#include <Korvex/EntityManager.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <set>
#include <vector>

using Korvex::Entity;
using Korvex::EntityBitset;
using Korvex::EntityManager;

namespace {

// Records enough to fill several of the pool's blocks. A fresh manager
// gives its records ascending slots in the order they are made.
std::vector<Entity*> makeRecords(EntityManager& manager, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        manager.createEntity();
    return manager.getEntities();
}

// Compares everything the set promises with a std::set of the records'
// places in `all`, that is of their slots.
void expectSame(const EntityBitset& set, const std::set<std::size_t>& model, const std::vector<Entity*>& all)
{
    std::vector<Entity*> expected;
    for (std::size_t index : model)
        expected.push_back(all[index]);
    ASSERT_EQ(set.size(), model.size());
    EXPECT_EQ(set.empty(), model.empty());
    EXPECT_EQ(std::vector<Entity*>(set.begin(), set.end()), expected);
    std::vector<Entity*> visited;
    set.forEach([&](Entity& entity) { visited.push_back(&entity); });
    EXPECT_EQ(visited, expected);
    for (std::size_t index = 0; index < all.size(); ++index) {
        Entity* entity = all[index];
        const bool in = model.count(index) != 0;
        ASSERT_EQ(set.contains(*entity), in);
        ASSERT_EQ(set.count(entity), in ? 1u : 0u);
        const auto found = set.find(entity);
        ASSERT_EQ(found != set.end(), in);
        const auto next = model.upper_bound(index);
        const auto previous = model.lower_bound(index);
        ASSERT_EQ(set.neighbour(*entity, true), next == model.end() ? nullptr : all[*next]);
        ASSERT_EQ(set.neighbour(*entity, false),
                  previous == model.begin() ? nullptr : all[*std::prev(previous)]);
        if (in) {
            ASSERT_EQ(*found, entity);
            ASSERT_EQ(std::next(found) == set.end(), next == model.end()) << "walking on from find()";
            if (next != model.end()) {
                ASSERT_EQ(*std::next(found), all[*next]);
            }
        }
    }
}

} // namespace

// Systems keep their members and marks in these sets: the order of a walk is
// the order of every system pass.
TEST(EntityBitset, AgreesWithAnOrderedSetWhateverTheOrderOfChanges)
{
    EntityManager manager;
    const std::vector<Entity*> all = makeRecords(manager, 2500);
    std::mt19937 random(5);

    struct Case {
        const char* what;
        int rounds;
        unsigned erasures; // one change in this many erases
    };
    for (const Case& c :
         {Case{"mostly joining", 6000, 3}, Case{"mostly leaving", 6000, 2}, Case{"a few", 40, 3}}) {
        SCOPED_TRACE(c.what);
        EntityBitset set(manager.getRecords());
        std::set<std::size_t> model;
        for (int round = 0; round < c.rounds; ++round) {
            const std::size_t index = random() % all.size();
            if (random() % c.erasures != 0) {
                ASSERT_EQ(set.insert(*all[index]), model.insert(index).second);
            } else {
                ASSERT_EQ(set.erase(*all[index]), model.erase(index) != 0);
            }
        }
        expectSame(set, model, all);
        // Emptied from one end, as a step that destroys everything does.
        for (std::size_t index : std::vector<std::size_t>(model.begin(), model.end())) {
            set.erase(*all[index]);
            model.erase(index);
            if (model.size() % 97 == 0) {
                expectSame(set, model, all);
            }
        }
        set.clear();
        expectSame(set, {}, all);
    }
}

// How the world applies marks: the lowest entry is taken out while others
// keep joining, above and below.
TEST(EntityBitset, TakesTheLowestEntryWhileOthersJoin)
{
    EntityManager manager;
    const std::vector<Entity*> all = makeRecords(manager, 2100);
    EntityBitset set(manager.getRecords());
    std::set<std::size_t> model;
    std::mt19937 random(3);
    for (std::size_t i = 0; i < 300; ++i) {
        set.insert(*all[i]);
        model.insert(i);
    }
    std::size_t next = 300;
    while (!model.empty()) {
        ASSERT_EQ(set.takeLowest(), all[*model.begin()]);
        model.erase(model.begin());
        if (next < all.size() && random() % 3 != 0) {
            // Newcomers mostly above everything, now and then below.
            const std::size_t newcomer = random() % 7 == 0 ? random() % next : next++;
            set.insert(*all[newcomer]);
            model.insert(newcomer);
        }
        ASSERT_EQ(set.size(), model.size());
    }
    EXPECT_EQ(set.takeLowest(), nullptr);
}

// A system's hook may create entities while the system walks its members:
// new record blocks must not make the walk repeat or skip a member.
TEST(EntityBitset, RecordsAddedDuringAWalkNeitherRepeatNorHideMembers)
{
    EntityManager manager;
    const std::vector<Entity*> all = makeRecords(manager, 1500);
    EntityBitset set(manager.getRecords());
    std::vector<Entity*> members;
    for (std::size_t i = 0; i < all.size(); i += 2) {
        set.insert(*all[i]);
        members.push_back(all[i]);
    }
    std::vector<Entity*> visited;
    set.forEach([&](Entity& entity) {
        visited.push_back(&entity);
        for (int i = 0; i < 40; ++i)
            manager.createEntity();
    });
    EXPECT_EQ(visited, members);

    visited.clear();
    for (auto it = set.begin(); it != set.end(); ++it) {
        visited.push_back(*it);
        for (int i = 0; i < 40; ++i)
            manager.createEntity();
    }
    EXPECT_EQ(visited, members);
}
