/*
 * Exercises how a world creates, attaches, finds and destroys components, and how the pool of each
 * component type recycles storage. The tests work through the world inside a TestState and compare
 * pointers, error texts or the names that Tracked components leave in a destruction log. Where a
 * log is used it is installed before the state is built, so the world's own teardown is recorded
 * too. deleteComponent destroys at once, while the tests follow destroyEntity with a world update
 * before they look at the log or at reused storage.
 */
#include <Korvex/ComponentManager.hpp>
#include <Korvex/WorldState.hpp>

#include "WorldTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

using Korvex::Component;
using Korvex::Entity;
using Korvex::EntityID;

using KorvexTest::destructionLog;
using KorvexTest::messageOf;
using KorvexTest::ScopedLog;
using KorvexTest::TestState;
using KorvexTest::Tracked;

namespace {

struct Health : Component {
    // There is no initialiser here, so the 0 expected in reused storage has to come from
    // value-initialisation: the place last held 42.
    int points;
};

struct Armour : Component {
    int rating;
};

struct AttachWitness : Component {
    Entity* attachedTo = nullptr;
    AttachWitness* foundInMap = nullptr;
    int calls = 0;
    void onAttach(Entity& entity) override
    {
        attachedTo = &entity;
        // The lookup runs inside the hook, so it gives null unless the component entered the map
        // before the call.
        foundInMap = entity.getComponent<AttachWitness>();
        ++calls;
    }
};

} // namespace

TEST(ComponentManager, AttachedComponentsAreFoundByType)
{
    TestState state;
    const EntityID id = state.world.createEntity();
    Health& health = state.world.attachComponent<Health>(id);
    Entity& entity = *state.world.getEntity(id);

    EXPECT_EQ(entity.getComponent<Health>(), &health);
    // Asking for a type that was not attached gives null, not an error.
    EXPECT_EQ(entity.getComponent<Armour>(), nullptr);
    EXPECT_TRUE(health.enabled);
    EXPECT_EQ(entity.getComponents().size(), 1u);
}

TEST(ComponentManager, OnAttachRunsOnceWithTheComponentAlreadyInTheMap)
{
    TestState state;
    const EntityID id = state.world.createEntity();
    AttachWitness& witness = state.world.attachComponent<AttachWitness>(id);

    EXPECT_EQ(witness.calls, 1);
    EXPECT_EQ(witness.attachedTo, state.world.getEntity(id));
    EXPECT_EQ(witness.foundInMap, &witness);
}

TEST(ComponentManager, AttachErrorsNameTheEntityOrType)
{
    TestState state;
    const EntityID id = state.world.createEntity();
    Health& first = state.world.attachComponent<Health>(id);

    // The text of typeid names differs between compilers, so the expected message is built from it
    // instead of being written out.
    EXPECT_EQ(messageOf([&] { state.world.attachComponent<Health>(id); }),
              std::string("A Component of type \"") + typeid(Health).name() +
                  "\" is already attached to this Entity!");
    EXPECT_EQ(state.world.getEntity(id)->getComponent<Health>(), &first) << "the first one stays attached";

    EXPECT_EQ(messageOf([&] { state.world.attachComponent<Health>(0); }),
              "Tried to attach a Component to an Entity with an invalid id (#0)");
    EXPECT_EQ(messageOf([&] { state.world.attachComponent<Health>(77); }),
              "Tried to attach a Component to an Entity with an invalid id (#77)");

    state.world.registerEntity(id);
    // Armour is not attached yet, so the rule against duplicates cannot be what refuses this call.
    EXPECT_EQ(messageOf([&] { state.world.attachComponent<Armour>(id); }),
              "Tried to attach a Component to an Entity which has already been registered (#2)");
    EXPECT_EQ(state.world.getEntity(id)->getComponent<Armour>(), nullptr);
}

TEST(ComponentManager, DeletingAForeignOrAlreadyDeletedComponentThrows)
{
    TestState state;
    // Lives on the stack, so its address lies in no pool.
    Health outsider;
    EXPECT_EQ(messageOf([&] { state.world.deleteComponent(&outsider); }),
              "Attempted to delete a component which was not created by this manager");

    // The log pointer is shared between tests; no log is installed here, so it is cleared first.
    destructionLog = nullptr;
    Tracked* tracked = state.world.createComponent<Tracked>();
    state.world.deleteComponent(tracked);
    // tracked dangles by now and serves as a bare address: the manager has to tell from its own
    // records that nothing lives there.
    EXPECT_EQ(messageOf([&] { state.world.deleteComponent(tracked); }),
              "Attempted to delete a component which was not created by this manager")
        << "a second deletion must not run the destructor again";
}

namespace {

// A component holding another Component as a member.
struct Crate : Tracked {
    // Members are destroyed before bases, so deleting a crate logs the lid's name first and the
    // crate's own name second.
    Tracked lid;
};

// A component whose Component part does not start the object.
struct Ballast {
    double weight[3];
};
struct Offset : Ballast, Tracked {};

} // namespace

// A pool finds the live object whose place holds an address, and used to
// destroy that for any address inside it: a member's address destroyed the
// enclosing component, and freeing its entity later destroyed the place again
// while another entity's component lived there.
TEST(ComponentManager, OnlyAComponentsOwnAddressDeletesIt)
{
    struct Case {
        const char* what;
        // The conversion to Component* happens inside the function, so it returns exactly the
        // address that deleteComponent gets. For the lid that address lies within the crate's
        // storage but belongs to a different Component.
        Component* (*pick)(Crate& crate, Offset& offset);
        bool accepted;
        // The names expected in the log, in order of destruction; empty when the deletion is
        // refused.
        std::vector<std::string> destroyed;
    };
    const Case cases[] = {
        {"a component's own address",
         [](Crate& crate, Offset&) -> Component* { return &crate; },
         true,
         {"lid", "crate"}},
        {"own address of a Component part that does not start the object",
         [](Crate&, Offset& offset) -> Component* { return &offset; },
         true,
         {"offset"}},
        {"a member that is a Component",
         [](Crate& crate, Offset&) -> Component* { return &crate.lid; },
         false,
         {}},
        {"null", [](Crate&, Offset&) -> Component* { return nullptr; }, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> log;
        const ScopedLog logging(destructionLog, log);
        TestState state;
        Crate& crate = *state.world.createComponent<Crate>();
        crate.name = "crate";
        crate.lid.name = "lid";
        Offset& offset = *state.world.createComponent<Offset>();
        offset.name = "offset";
        Component* target = c.pick(crate, offset);
        // messageOf gives "(nothing thrown)" when the call returns normally, so one comparison
        // covers both outcomes.
        EXPECT_EQ(messageOf([&] { state.world.deleteComponent(target); }),
                  c.accepted ? "(nothing thrown)"
                             : "Attempted to delete a component which was not created by this manager");
        // Compared while the state still lives, so components that were not deleted have not
        // reached the log yet.
        EXPECT_EQ(log, c.destroyed);
    }
}

TEST(ComponentManager, RefusedMemberDeletionLeavesTheComponentToItsEntity)
{
    std::vector<std::string> log;
    {
        // Built before the state and so destroyed after it: the log is still installed when the
        // world destroys what is left. The log itself lives outside the block and can be read
        // afterwards.
        const ScopedLog logging(destructionLog, log);
        TestState state;
        const EntityID first = state.world.createEntity();
        Crate& crate = state.world.attachComponent<Crate>(first);
        crate.name = "first";
        crate.lid.name = "first's lid";
        EXPECT_EQ(messageOf([&] { state.world.deleteComponent(&crate.lid); }),
                  "Attempted to delete a component which was not created by this manager");
        EXPECT_TRUE(log.empty());

        // Had the place gone back, this crate would take it, and freeing the
        // first entity would destroy it.
        const EntityID second = state.world.createEntity();
        Crate& other = state.world.attachComponent<Crate>(second);
        EXPECT_NE(&other, &crate);
        other.name = "second";
        other.lid.name = "second's lid";
        state.world.destroyEntity(first);
        state.world.update(sf::milliseconds(16));
        EXPECT_EQ(log, (std::vector<std::string>{"first's lid", "first"}));
        // Emptied so that the last check sees just what the world's end destroys; a second
        // destruction of the first crate would show up there.
        log.clear();
    }
    EXPECT_EQ(log, (std::vector<std::string>{"second's lid", "second"}))
        << "destroyed once, by the world's end";
}

TEST(ComponentManager, ComponentsAreValueInitialisedEvenInReusedStorage)
{
    TestState state;
    Health* first = state.world.createComponent<Health>();
    EXPECT_EQ(first->points, 0);
    // Both fields are moved away from their initial values, so storage handed out again without
    // initialisation would show 42 or false.
    first->points = 42;
    first->enabled = false;
    state.world.deleteComponent(first);

    Health* second = state.world.createComponent<Health>();
    // Without the same address the two checks below would say nothing about reused storage.
    EXPECT_EQ(second, first) << "the pool hands the freed storage out again";
    EXPECT_EQ(second->points, 0);
    EXPECT_TRUE(second->enabled);
}

TEST(ComponentManager, StorageOfAFreedEntityIsReusedByTheNextComponent)
{
    TestState state;
    const EntityID id = state.world.createEntity();
    Health* old = &state.world.attachComponent<Health>(id);
    state.world.destroyEntity(id);
    // The step comes before the next attach, so that the entity's storage is back in the pool by
    // then. From here on old is compared as an address and not read.
    state.world.update(sf::milliseconds(16));

    const EntityID next = state.world.createEntity();
    EXPECT_EQ(&state.world.attachComponent<Health>(next), old);
}

TEST(ComponentManager, EachTypeGetsOnePoolOnFirstUse)
{
    TestState state;
    Korvex::Pool<Health>& healthPool = state.world.getPool<Health>();
    EXPECT_EQ(&state.world.getPool<Health>(), &healthPool);
    // Pools of different types have unrelated pointer types, hence the comparison as void*.
    EXPECT_NE(static_cast<void*>(&state.world.getPool<Armour>()), static_cast<void*>(&healthPool));

    Health* health = state.world.createComponent<Health>();
    // Shows that createComponent draws from the very pool getPool returns, not from a second one
    // for the same type.
    EXPECT_TRUE(healthPool.objects.is_from(health));
}

TEST(ComponentManager, DestroyingTheManagerDestroysExactlyTheLiveComponents)
{
    std::vector<std::string> log;
    {
        const ScopedLog logging(destructionLog, log);
        TestState state;
        std::vector<Tracked*> made;
        for (int i = 0; i < 40; ++i) {
            made.push_back(state.world.createComponent<Tracked>());
            made.back()->name = std::to_string(i);
        }
        // Holes at both ends and in the middle of the free list.
        for (int i : {0, 5, 6, 7, 20, 39})
            state.world.deleteComponent(made[static_cast<std::size_t>(i)]);
        // Drops the six names logged by the deletions above, which leaves the log to the 34
        // components still alive.
        log.clear();
    }

    // The order of teardown is not part of the expectation. Both lists are sorted as text, where
    // "10" comes before "2", so they line up.
    std::sort(log.begin(), log.end());
    std::vector<std::string> expected;
    for (int i = 0; i < 40; ++i)
        if (i != 0 && i != 5 && i != 6 && i != 7 && i != 20 && i != 39)
            expected.push_back(std::to_string(i));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(log, expected);
}

namespace {

// Deletes another component, through the manager, when it dies.
struct Killer : Tracked {
    // Has to be set whenever victim is: the destructor uses it without a check once victim is not
    // null.
    Korvex::ComponentManager* manager = nullptr;
    Component* victim = nullptr;
    // This body runs before the Tracked part is destroyed, so the victim's whole destruction is
    // nested inside the killer's. In a chain of three the third component is finished first, then
    // the victim, then the killer.
    ~Killer() override
    {
        if (victim != nullptr)
            manager->deleteComponent(victim);
    }
};

// Behaves like Killer but is a type of its own and so has its own pool. With it the nested
// deletion works on another pool than the outer one; with Killer it re-enters the same pool.
struct OtherKiller : Killer {};

} // namespace

// Before the fix the outer destruction kept a reference into the list of
// storage waiting to go back, which the nested deletion reallocated or
// released: a write after free, the outer storage never went back, and the
// world then tripped over the victim when it freed the victim's entity.
TEST(ComponentManager, DestructorsDeletingComponentsRunOnceAndGiveAllStorageBack)
{
    // An unattached victim is known to its pool alone. One on an entity is also listed there, so
    // the world meets it again when that entity is freed, after the killer has already deleted it.
    enum class Victim { Unattached, OnAnEntityFreedLater };
    struct Case {
        const char* what;
        bool throughTheWorld; // else deleteComponent() on the killer
        Victim victim;
        bool victimOfTheKillersType;
        bool chain; // the victim kills a third component on an entity freed last
    };
    const Case cases[] = {
        {"deleteComponent, victim of another type", false, Victim::Unattached, false, false},
        {"deleteComponent, victim of the same type", false, Victim::Unattached, true, false},
        {"deleteComponent, three deep", false, Victim::Unattached, false, true},
        {"world, unattached victim", true, Victim::Unattached, false, false},
        {"world, victim on an entity freed later", true, Victim::OnAnEntityFreedLater, true, false},
        {"world, three deep across entities", true, Victim::OnAnEntityFreedLater, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> log;
        {
            const ScopedLog logging(destructionLog, log);
            TestState state;
            Korvex::World& world = state.world;
            const EntityID owner = world.createEntity();
            const EntityID later = world.createEntity();
            const EntityID last = world.createEntity();
            // Sits on a fourth entity that is never destroyed explicitly, so it has to survive the
            // deletions and die with the world.
            world.attachComponent<Tracked>(world.createEntity()).name = "bystander";

            Killer* killer = &world.attachComponent<Killer>(owner);
            Killer* victim = nullptr;
            if (c.victim == Victim::Unattached)
                victim = c.victimOfTheKillersType ? world.createComponent<Killer>()
                                                  : world.createComponent<OtherKiller>();
            else
                victim = c.victimOfTheKillersType ? &world.attachComponent<Killer>(later)
                                                  : &world.attachComponent<OtherKiller>(later);
            killer->name = "killer";
            killer->manager = &world;
            killer->victim = victim;
            victim->name = "victim";
            victim->manager = &world;
            // dynamic_cast to void* gives the start of the complete object, also for an
            // OtherKiller held as a Killer. It reads the object, so the addresses have to be taken
            // before anything is deleted.
            std::vector<void*> freed = {dynamic_cast<void*>(killer), dynamic_cast<void*>(victim)};
            std::vector<std::string> doomed = {"killer", "victim"};
            if (c.chain) {
                // In the deleteComponent cases the third component stays unattached, as the
                // entities are not freed there before the world ends.
                Tracked* third = c.throughTheWorld ? &world.attachComponent<Tracked>(last)
                                                   : world.createComponent<Tracked>();
                third->name = "third";
                victim->victim = third;
                freed.push_back(third);
                doomed.push_back("third");
            }

            if (c.throughTheWorld) {
                // The killer's entity is named first, ahead of those holding the victim and the
                // third component.
                for (EntityID id : {owner, later, last})
                    world.destroyEntity(id);
                world.update(sf::milliseconds(16));
            } else {
                world.deleteComponent(killer);
            }
            // Nested destruction logs the inner names first, so both lists are sorted and just the
            // number of entries per name counts.
            std::sort(log.begin(), log.end());
            std::sort(doomed.begin(), doomed.end());
            EXPECT_EQ(log, doomed) << "each destructor ran once";

            // All storage is back: each pool hands its freed places out first.
            std::vector<void*> reused;
            // Two creations per type are enough: when the victim has the killer's type, the Killer
            // pool gets two places back, and in no case does a pool get more.
            for (int i = 0; i < 2; ++i) {
                reused.push_back(world.createComponent<Killer>());
                reused.push_back(world.createComponent<OtherKiller>());
                reused.push_back(world.createComponent<Tracked>());
            }
            // The order in which a pool returns its places is left open; each freed address only
            // has to turn up somewhere.
            for (void* place : freed)
                EXPECT_NE(std::find(reused.begin(), reused.end(), place), reused.end());
            // Leaves the log to the world's end. The components made for the reuse check were
            // given no name, so they do not disturb the counts below.
            log.clear();
        }
        EXPECT_EQ(std::count(log.begin(), log.end(), "killer"), 0) << "not destroyed again with the world";
        EXPECT_EQ(std::count(log.begin(), log.end(), "victim"), 0);
        EXPECT_EQ(std::count(log.begin(), log.end(), "bystander"), 1);
    }
}

namespace {

// Each N makes a distinct type. An entity takes one component per type, so five components need
// five types.
template <int N> struct Numbered : Tracked {
};

} // namespace

// Two components live inside the entity's record; more move to an array of
// their own, which must keep the order, the lookups and the destruction.
TEST(ComponentManager, EntitiesWithMoreComponentsThanTheRecordHoldsKeepThemAll)
{
    std::vector<std::string> log;
    const ScopedLog logging(destructionLog, log);
    // Counts 1 and 2 fit into the record and 3 to 5 do not, so the rounds cover both layouts and
    // the move between them.
    for (int count = 1; count <= 5; ++count) {
        SCOPED_TRACE(std::to_string(count) + " components");
        // The log is shared by all rounds, so names from the round before are dropped first.
        log.clear();
        TestState state;
        const EntityID id = state.world.createEntity();
        std::vector<Component*> attached;
        // Generic because every call passes a different Numbered type. The pointers are kept in
        // order of attachment, so attached[i] is the Numbered<i> component.
        const auto attach = [&](auto& component, const char* name) {
            component.name = name;
            attached.push_back(&component);
        };
        attach(state.world.attachComponent<Numbered<0>>(id), "0");
        if (count > 1)
            attach(state.world.attachComponent<Numbered<1>>(id), "1");
        if (count > 2)
            attach(state.world.attachComponent<Numbered<2>>(id), "2");
        if (count > 3)
            attach(state.world.attachComponent<Numbered<3>>(id), "3");
        if (count > 4)
            attach(state.world.attachComponent<Numbered<4>>(id), "4");

        Entity& entity = *state.world.getEntity(id);
        const Korvex::ComponentMap components = entity.getComponents();
        EXPECT_EQ(components.size(), static_cast<std::size_t>(count));
        std::vector<std::size_t> keys;
        // Iteration and lookup have to agree: each key is present once and leads to the pointer
        // the iteration gave. The keys are collected in iteration order, so the check for sorting
        // below tests that order.
        for (const auto& entry : components) {
            keys.push_back(entry.first);
            EXPECT_EQ(components.count(entry.first), 1u);
            EXPECT_EQ(components.find(entry.first)->second, entry.second);
        }
        EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << "ascending keys";
        EXPECT_EQ(entity.getComponent<Numbered<0>>(), attached[0]);
        // Numbered<4> is attached in the last round alone; the condition also keeps the index
        // inside the vector in the shorter rounds.
        EXPECT_EQ(entity.getComponent<Numbered<4>>(), count > 4 ? attached[4] : nullptr);
        // Tried at every size, including 2, where the record is full: a refused duplicate must not
        // add an entry there either.
        EXPECT_EQ(messageOf([&] { state.world.attachComponent<Numbered<0>>(id); }),
                  std::string("A Component of type \"") + typeid(Numbered<0>).name() +
                      "\" is already attached to this Entity!");
        EXPECT_EQ(entity.getComponents().size(), static_cast<std::size_t>(count)) << "nothing added";

        state.world.destroyEntity(id);
        state.world.update(sf::milliseconds(16));
        EXPECT_EQ(log.size(), static_cast<std::size_t>(count)) << "every attached one, once";
    }
}

// Pools record which of their places hold live components, instead of a map
// from every component to its pool. A place freed and handed out again must
// count as the new component's, once and only once.
TEST(ComponentManager, StorageReusedAtTheSameAddressBelongsToTheNewComponent)
{
    struct Case {
        const char* how;
        // Chooses the way the place is freed first: with its entity in a world update, or directly
        // by deleteComponent.
        bool throughTheWorld;
    };
    for (const Case c : {Case{"freed by deleteComponent", false}, Case{"freed with its entity", true}}) {
        SCOPED_TRACE(c.how);
        std::vector<std::string> log;
        {
            const ScopedLog logging(destructionLog, log);
            TestState state;
            Tracked* old = nullptr;
            if (c.throughTheWorld) {
                const EntityID id = state.world.createEntity();
                old = &state.world.attachComponent<Tracked>(id);
                state.world.destroyEntity(id);
                state.world.update(sf::milliseconds(16));
            } else {
                old = state.world.createComponent<Tracked>();
                state.world.deleteComponent(old);
            }
            // The address still lies in the pool, but no live component is there, so it has to be
            // refused.
            EXPECT_EQ(messageOf([&] { state.world.deleteComponent(old); }),
                      "Attempted to delete a component which was not created by this manager");

            Tracked* reused = state.world.createComponent<Tracked>();
            // An assertion that stops the test, because everything after it is about this one
            // address being occupied again.
            ASSERT_EQ(reused, old) << "the freed place is handed out first";
            reused->name = "reused";
            state.world.deleteComponent(reused);
            // The second occupant must be forgotten as fully as the first.
            EXPECT_EQ(messageOf([&] { state.world.deleteComponent(reused); }),
                      "Attempted to delete a component which was not created by this manager");

            // The third occupant belongs to an entity and is left alive, so the world's end has to
            // destroy it.
            const EntityID holder = state.world.createEntity();
            Tracked& last = state.world.attachComponent<Tracked>(holder);
            ASSERT_EQ(&last, old);
            last.name = "last";
            log.clear();
        }
        // The place has had three occupants by now. If an earlier one still counted as live, the
        // log would hold more than one entry.
        EXPECT_EQ(log, (std::vector<std::string>{"last"})) << "the world's end destroys the live one, once";
    }
}
