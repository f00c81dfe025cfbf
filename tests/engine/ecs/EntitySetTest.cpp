/*
 * Checks EntitySet against a std::set<Entity*> that serves as the model: both receive the same
 * changes, and expectSame compares their size, order, lookups and stored components. The entities
 * and components are not real objects but addresses derived from one static array, so they may be
 * compared and stored but not dereferenced. The random sequences use fixed seeds, which lets a
 * failing run be repeated.
 */
#include <Korvex/EntitySet.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

using Korvex::Component;
using Korvex::Entity;
using Korvex::EntitySet;

namespace {

// Entity addresses in ascending order; the set only compares and keeps
// them, it never reaches into an entity.
std::vector<Entity*> addresses(std::size_t count)
{
    // Static, so the addresses stay valid after the return and separate calls yield the same ones.
    // Vector elements are contiguous, so a higher index means a higher address; count must not
    // exceed 4096.
    static std::vector<std::uint64_t> storage(4096);
    std::vector<Entity*> result;
    for (std::size_t i = 0; i < count; ++i)
        result.push_back(reinterpret_cast<Entity*>(&storage[i]));
    return result;
}

// The component kept with an entity: derived from its address, so that a
// wrong pairing shows.
Component* componentOf(Entity* entity)
{
    // One array element further on, so all[0] is paired with the address of all[1]. Different
    // entities therefore get different components.
    return reinterpret_cast<Component*>(reinterpret_cast<std::uint64_t*>(entity) + 1);
}

// Compares everything the set promises with a std::set holding the same.
void expectSame(const EntitySet& set, const std::set<Entity*>& model, const std::vector<Entity*>& all)
{
    // A failed ASSERT returns from this helper alone; the calling test carries on.
    ASSERT_EQ(set.size(), model.size());
    EXPECT_EQ(set.empty(), model.empty());
    // std::set orders the pointers by address, so this comparison pins the iteration order and not
    // just the membership.
    EXPECT_EQ(std::vector<Entity*>(set.begin(), set.end()), std::vector<Entity*>(model.begin(), model.end()));
    for (auto it = set.begin(); it != set.end(); ++it)
        ASSERT_EQ(it.component(), componentOf(*it)) << "the component stays with its entity";
    // Runs over absent entities too, so a lookup that wrongly finds something is noticed as well.
    for (Entity* entity : all) {
        const bool in = model.count(entity) != 0;
        ASSERT_EQ(set.count(entity), in ? 1u : 0u);
        const auto found = set.find(entity);
        ASSERT_EQ(found != set.end(), in);
        if (in) {
            ASSERT_EQ(*found, entity);
        }
    }
}

} // namespace

// The set replaces std::set<Entity*> for a system's members and marks: the
// order of its iteration is what decides the order of every pass.
TEST(EntitySet, AgreesWithAnOrderedSetWhateverTheOrderOfChanges)
{
    const std::vector<Entity*> all = addresses(300);
    std::vector<Entity*> shuffled = all;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    std::vector<Entity*> descending(all.rbegin(), all.rend());
    std::vector<Entity*> everyThird;
    for (std::size_t i = 0; i < all.size(); i += 3)
        everyThird.push_back(all[i]);

    // Each inserted list holds all 300 entities once, and each erased list is a subset without
    // duplicates. That is why the loops below can demand that every insertion adds and every
    // erasure removes exactly one.
    struct Case {
        const char* what;
        std::vector<Entity*> inserted;
        std::vector<Entity*> erased;
    };
    const Case cases[] = {
        {"ascending in, ascending out", all, everyThird},
        {"descending in, descending out", descending,
         std::vector<Entity*>(everyThird.rbegin(), everyThird.rend())},
        {"scattered in, scattered out", shuffled,
         std::vector<Entity*>(shuffled.begin() + 50, shuffled.begin() + 250)},
        {"everything out again", shuffled, descending},
        {"taken from the front", all, std::vector<Entity*>(all.begin(), all.begin() + 200)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EntitySet set;
        std::set<Entity*> model;
        for (Entity* entity : c.inserted) {
            const auto [at, added] = set.insert(entity, componentOf(entity));
            ASSERT_TRUE(added);
            ASSERT_EQ(*at, entity);
            model.insert(entity);
        }
        expectSame(set, model, all);
        EXPECT_FALSE(set.insert(c.inserted.front()).second) << "a second insertion adds nothing";

        for (Entity* entity : c.erased) {
            ASSERT_EQ(set.erase(entity), 1u);
            model.erase(entity);
        }
        // The case that takes everything out reaches this point with an empty set, so erasing,
        // trimming and comparing are also tried on nothing.
        EXPECT_EQ(set.erase(c.erased.front()), 0u) << "erasing an absent entity removes nothing";
        expectSame(set, model, all);

        // Trimming must not show from outside, so the same model has to match again.
        set.trim();
        expectSame(set, model, all);
    }
}

TEST(EntitySet, InterleavedChangesLookupsAndIteratorErasure)
{
    const std::vector<Entity*> all = addresses(500);
    std::mt19937 random(11);
    EntitySet set;
    std::set<Entity*> model;
    for (int round = 0; round < 4000; ++round) {
        Entity* entity = all[random() % all.size()];
        // Two of the four outcomes insert, one erases by value and one by iterator, so joining and
        // leaving balance and the set neither fills up nor drains.
        switch (random() % 4) {
        case 0:
        case 1:
            ASSERT_EQ(set.insert(entity, componentOf(entity)).second, model.insert(entity).second);
            break;
        case 2:
            ASSERT_EQ(set.erase(entity), model.erase(entity));
            break;
        default:
            // Erasing through an iterator returns the entry after it.
            if (!model.empty()) {
                const auto at = set.find(entity);
                // An absent entity yields end(), which must not be erased; such a round changes
                // nothing.
                if (at != set.end()) {
                    const auto after = set.erase(at);
                    const auto modelAfter = model.erase(model.find(entity));
                    // Whether both are at the end is settled first, because an end iterator must
                    // not be dereferenced.
                    ASSERT_EQ(after == set.end(), modelAfter == model.end());
                    if (modelAfter != model.end()) {
                        ASSERT_EQ(*after, *modelAfter);
                    }
                }
            }
        }
        // Happens in rounds 0, 500 and so on up to 3500, so later changes work on a set that has
        // been trimmed.
        if (round % 500 == 0)
            set.trim();
    }
    expectSame(set, model, all);
}

// How the world applies marks: the lowest entry is taken out while others
// keep joining, mostly at the top.
TEST(EntitySet, TakingTheFirstEntryWhileOthersJoin)
{
    const std::vector<Entity*> all = addresses(600);
    EntitySet set;
    std::set<Entity*> model;
    // Index of the first address not yet offered as a newcomer.
    std::size_t next = 100;
    for (std::size_t i = 0; i < next; ++i) {
        set.insert(all[i], componentOf(all[i]));
        model.insert(all[i]);
    }
    std::mt19937 random(3);
    // Each pass removes one entry and adds at most one. Since next rises with every newcomer and
    // stops at 600, additions run out and the loop ends.
    while (!model.empty()) {
        ASSERT_EQ(*set.begin(), *model.begin());
        set.erase(set.begin());
        model.erase(model.begin());
        // Newcomers mostly above everything, now and then below.
        if (next < all.size() && random() % 3 != 0) {
            Entity* newcomer = all[next++];
            // The draw may hit an entity that is still present; both sets then ignore the
            // insertion and stay equal.
            if (random() % 7 == 0 && !model.empty())
                newcomer = all[random() % next];
            set.insert(newcomer, componentOf(newcomer));
            model.insert(newcomer);
        }
    }
    expectSame(set, model, all);
}

TEST(EntitySet, CopiesAreIndependentAndMovesLeaveTheSourceEmpty)
{
    const std::vector<Entity*> all = addresses(40);
    EntitySet set;
    for (Entity* entity : all)
        set.insert(entity, componentOf(entity));
    set.erase(all[10]); // a gap in the middle of the array

    // Copied while the gap exists, so the copy starts with the same 39 entries and drops to 38 on
    // its own erasure.
    EntitySet copy(set);
    copy.erase(all[0]);
    EXPECT_EQ(set.size(), 39u);
    EXPECT_EQ(copy.size(), 38u);
    EXPECT_TRUE(set.count(all[0]) == 1 && copy.count(all[0]) == 0);
    std::set<Entity*> expected(all.begin(), all.end());
    expected.erase(all[10]);
    expectSame(set, expected, all);

    EntitySet moved(std::move(set));
    // Reading set after the move is deliberate: standard containers generally leave a moved-from
    // object unspecified, whereas this set is held to being empty.
    EXPECT_TRUE(set.empty()) << "moving promises an empty source";
    expectSame(moved, expected, all);
    moved.clear();
    EXPECT_TRUE(moved.empty());
    EXPECT_EQ(moved.begin(), moved.end());
}
