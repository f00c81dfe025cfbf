/*
 * Exercises the world's step from outside: systems are added in order, entities are registered and
 * destroyed between and during updates, and their storage is freed at the end of an update.
 * Destruction has two phases: destroyEntity hides the entity at once, and the end of an update
 * frees it with its components. Systems write their hooks to callLog and tracked components report
 * their end to destructionLog, so tests can compare whole sequences. The later tests destroy or
 * create entities from inside hooks and destructors, where the world's lists and id table must
 * stay consistent.
 */
#include <Korvex/SetSystem.hpp>
#include <Korvex/WorldState.hpp>

#include "WorldTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

using Korvex::Component;
using Korvex::Entity;
using Korvex::EntityID;
using Korvex::World;

using KorvexTest::destructionLog;
using KorvexTest::messageOf;
using KorvexTest::NullTarget;
using KorvexTest::ScopedLog;
using KorvexTest::step;
using KorvexTest::TestState;
using KorvexTest::Tracked;

namespace {

struct Wanted : Component {};

// Null until a test points it at a vector of its own through ScopedLog. While it is null the
// systems log nothing, so they also serve tests that do not look at the order of hooks.
std::vector<std::string>* callLog = nullptr;

// Every hook leaves a line "<name>.<hook>" in callLog; update() also runs the
// test's probe, if any.
template <char Name> class LoggingSystem : public Korvex::SetSystem {
  public:
    explicit LoggingSystem(World& owner) : SetSystem(owner) {}

    void start() override { log("start"); }
    void update(sf::Time) override
    {
        // Logged before the probe runs, so anything the probe sets off appears after this line.
        log("update");
        if (probe)
            probe(*this);
    }
    void draw(float, sf::RenderTarget&) override { log("draw"); }
    void preUpdate() override { log("preUpdate"); }
    void applyMarked() override
    {
        log("applyMarked");
        SetSystem::applyMarked();
    }
    bool wantsEntity(Entity& entity) override { return entity.getComponent<Wanted>() != nullptr; }

    std::function<void(LoggingSystem&)> probe;
    // Keeps the id of every entity that ever joined, so unlike getEntities it also gives away one
    // that joined and left again.
    std::vector<EntityID> added;

  protected:
    void internalAddEntity(Entity& entity) override
    {
        added.push_back(entity.getId());
        SetSystem::internalAddEntity(entity);
    }

  private:
    void log(const char* hook)
    {
        // Name is the template argument: LoggingSystem<'B'> writes "B.start" when it is started.
        if (callLog != nullptr)
            callLog->push_back(std::string(1, Name) + "." + hook);
    }
};

using SystemA = LoggingSystem<'A'>;
using SystemB = LoggingSystem<'B'>;

// A type of its own, so that one entity can carry it beside a Tracked while both report their end
// through the same base.
struct OtherTracked : Tracked {};

// The entity is left unregistered, so systems do not see it yet. In a fresh world the first call
// gives id 2 and the second id 3, the numbers that the expected messages contain.
EntityID makeWanted(World& world)
{
    const EntityID id = world.createEntity();
    world.attachComponent<Wanted>(id);
    return id;
}

} // namespace

TEST(World, SystemsAreAddedOncePerTypeAndOnlyBeforeTheFirstUpdate)
{
    TestState state;
    SystemA& a = state.world.addSystem<SystemA>();
    EXPECT_EQ(&a.getWorld(), &state.world);
    EXPECT_EQ(state.world.getSystem<SystemA>(), &a);
    EXPECT_EQ(state.world.getSystem<SystemB>(), nullptr);

    // What typeid calls a type differs between compilers, so the expected message is put together
    // from typeid and not written out.
    EXPECT_EQ(messageOf([&] { state.world.addSystem<SystemA>(); }),
              std::string("Tried to add a \"") + typeid(SystemA).name() + "\" system more than once");

    // The first update closes the list of systems. B was never added, so the refusal below comes
    // from the timing and not from a duplicate type.
    state.world.update(step);
    EXPECT_EQ(messageOf([&] { state.world.addSystem<SystemB>(); }),
              "Tried to add a system after World has already started updating");
    EXPECT_EQ(state.world.getSystem<SystemB>(), nullptr) << "nothing added";
}

TEST(World, PassesRunInTheOrderOfAdditionAndTheFirstUpdateStartsEachSystemInTurn)
{
    std::vector<std::string> calls;
    const ScopedLog logging(callLog, calls);
    TestState state;
    // B goes in before A, so the expected order cannot be mistaken for one sorted by name.
    SystemB& b = state.world.addSystem<SystemB>();
    SystemA& a = state.world.addSystem<SystemA>();
    const EntityID id = makeWanted(state.world);
    Entity& entity = state.world.registerEntity(id);
    bool memberAtFirstUpdate = false;
    b.probe = [&](SystemB& system) { memberAtFirstUpdate = system.contains(entity); };

    state.world.update(step);
    // In the first update each system is started and has its marks applied before the next one
    // starts. Only then come the update pass and the closing applyMarked pass. B therefore already
    // holds the entity when B.update runs the probe.
    EXPECT_EQ(calls, (std::vector<std::string>{"B.start", "B.applyMarked", "A.start", "A.applyMarked",
                                               "B.update", "A.update", "B.applyMarked", "A.applyMarked"}));
    EXPECT_TRUE(memberAtFirstUpdate) << "entities registered before the first update join before it";
    EXPECT_TRUE(a.contains(entity));

    calls.clear();
    state.world.preUpdate();
    NullTarget target;
    state.world.draw(0.5f, target);
    state.world.update(step);
    EXPECT_EQ(calls, (std::vector<std::string>{"B.preUpdate", "A.preUpdate", "B.draw", "A.draw", "B.update",
                                               "A.update", "B.applyMarked", "A.applyMarked"}))
        << "start runs once only";
}

TEST(World, RegistrationErrorsNameTheId)
{
    TestState state;
    state.world.addSystem<SystemA>();
    const EntityID id = makeWanted(state.world);
    const EntityID doomed = makeWanted(state.world);
    state.world.registerEntity(id);
    // No update follows, so the entity with id 3 is still waiting to be freed when its
    // registration is tried below.
    state.world.destroyEntity(doomed);

    EXPECT_EQ(messageOf([&] { state.world.registerEntity(id); }), "Entity already registered (id 2)");
    EXPECT_EQ(messageOf([&] { state.world.registerEntity(0); }),
              "Tried to register an Entity with an invalid ID (0)");
    EXPECT_EQ(messageOf([&] { state.world.registerEntity(40); }),
              "Tried to register an Entity with an invalid ID (40)");
    EXPECT_EQ(messageOf([&] { state.world.registerEntity(doomed); }),
              "Tried to register an Entity with an invalid ID (3)")
        << "an entity waiting for destruction cannot join";
}

TEST(World, DestroyedEntityIsHiddenAndDisabledForTheRestOfTheStep)
{
    std::vector<std::string> destroyed;
    // Stands before state because locals die in reverse order: components that go down with the
    // world still find the log in place.
    const ScopedLog logging(destructionLog, destroyed);
    TestState state;
    World& world = state.world;
    SystemA& system = world.addSystem<SystemA>();
    const EntityID keep = makeWanted(world);
    const EntityID doomed = makeWanted(world);
    world.attachComponent<Tracked>(doomed).name = "doomed";
    world.registerEntity(keep);
    // The reference stays good inside the probe, as the entity is freed only at the end of that
    // update. After the update the test looks the entity up by id and no longer touches the
    // reference.
    Entity& doomedEntity = world.registerEntity(doomed);
    world.update(step);

    // Takes down what the probe sees in the middle of the update. The expectations are checked
    // after it, when the world has already moved on.
    struct Seen {
        bool hidden = false;
        std::vector<EntityID> listed;
        std::string secondDestroy, attach, registration;
        bool componentsEnabled = true;
        bool stillMember = false;
        bool markedForRemoval = false;
        std::vector<std::string> destroyedDuringStep;
    } seen;
    system.probe = [&](SystemA& self) {
        world.destroyEntity(doomed);
        seen.hidden = world.getEntity(doomed) == nullptr;
        for (Entity* entity : world.getEntities())
            seen.listed.push_back(entity->getId());
        seen.secondDestroy = messageOf([&] { world.destroyEntity(doomed); });
        // The entity has no OtherTracked yet, so the refusal must come from its id and not from a
        // component of the same type.
        seen.attach = messageOf([&] { world.attachComponent<OtherTracked>(doomed); });
        for (const auto& entry : doomedEntity.getComponents())
            seen.componentsEnabled = seen.componentsEnabled && entry.second->enabled;
        seen.stillMember = self.contains(doomedEntity);
        seen.markedForRemoval = self.isMarkedForRemoval(doomedEntity);
        // A copy is needed, because the log itself gains "doomed" before the update returns.
        seen.destroyedDuringStep = destroyed;
        self.probe = nullptr;
    };
    world.update(step);

    EXPECT_TRUE(seen.hidden);
    EXPECT_EQ(seen.listed, (std::vector<EntityID>{keep}));
    EXPECT_EQ(seen.secondDestroy, "Tried to destroy an Entity with an invalid ID (3)");
    EXPECT_EQ(seen.attach, "Tried to attach a Component to an Entity with an invalid id (#3)");
    EXPECT_FALSE(seen.componentsEnabled);
    EXPECT_TRUE(seen.stillMember) << "membership ends only at applyMarked";
    EXPECT_TRUE(seen.markedForRemoval);
    EXPECT_TRUE(seen.destroyedDuringStep.empty()) << "components live until the end of the update";

    EXPECT_EQ(destroyed, (std::vector<std::string>{"doomed"})) << "freed at the end of the update";
    EXPECT_EQ(system.getEntities().size(), 1u);
    EXPECT_EQ(world.getEntity(doomed), nullptr);
}

TEST(World, DestroyingAnIdWithoutALivingEntityThrows)
{
    TestState state;
    EXPECT_EQ(messageOf([&] { state.world.destroyEntity(0); }),
              "Tried to destroy an Entity with an invalid ID (0)");
    EXPECT_EQ(messageOf([&] { state.world.destroyEntity(9); }),
              "Tried to destroy an Entity with an invalid ID (9)");
}

TEST(World, AnIdBecomesFreeOnlyWhenItsEntityIsFreed)
{
    class SmallWorldState : public Korvex::State {
      public:
        class SmallWorld : public World {
          public:
            using World::World;
            // Under this limit the ids come out as 2, 3 and then 1. Three entities use up all of
            // them, since 0 is not a valid id and 4 is not reached.
            EntityID getIdLimit() override { return 4; }
        };
        SmallWorldState() : State(nullptr), world(*this) {}
        void preUpdate() override {}
        void draw(float, sf::RenderTarget&) override {}
        std::string getName() override { return "SmallWorldState"; }
        SmallWorld world;
    } state;

    state.world.createEntity(); // 2
    state.world.createEntity(); // 3
    state.world.createEntity(); // 1
    // The id is not given back yet: the entity is only pending, so a fourth creation has nothing
    // to draw on.
    state.world.destroyEntity(3);
    EXPECT_EQ(messageOf([&] { state.world.createEntity(); }), "Out of Entity IDs!") << "3 is still pending";

    state.world.update(step);
    // The update freed the entity, and 3 is the only id not in use, so it has to be the one
    // returned.
    EXPECT_EQ(state.world.createEntity(), 3u);
}

TEST(World, FreesPendingEntitiesByIdWithEachOnesComponentsByAddress)
{
    std::vector<std::string> destroyed;
    const ScopedLog logging(destructionLog, destroyed);
    std::vector<std::string> expected;
    {
        TestState state; // no systems: the update only frees
        World& world = state.world;
        std::map<EntityID, std::vector<Tracked*>> components;
        std::vector<EntityID> ids;
        for (int i = 0; i < 60; ++i) {
            const EntityID id = world.createEntity();
            ids.push_back(id);
            Tracked& first = world.attachComponent<Tracked>(id);
            Tracked& second = world.attachComponent<OtherTracked>(id);
            first.name = std::to_string(id) + "a";
            second.name = std::to_string(id) + "b";
            // Remembers where both components live, so that the expected order can be worked out
            // from their addresses before the entities are freed.
            components[id] = {&first, &second};
        }
        // ids[0] is among the doomed, so the bulk free meets a registered entity as well as
        // unregistered ones.
        world.registerEntity(ids[0]);

        std::vector<EntityID> doomed;
        for (std::size_t i = 0; i < ids.size(); ++i)
            if (i % 3 != 1)
                doomed.push_back(ids[i]);
        // Destroys from the highest id down, so the ascending order expected below must be made by
        // the world and cannot be the order of the calls.
        for (auto it = doomed.rbegin(); it != doomed.rend(); ++it)
            world.destroyEntity(*it);

        // A fresh world hands out rising ids, so doomed is already in ascending order. Only the
        // two components of each entity need sorting, as their types say nothing about which one
        // has the lower address.
        for (EntityID id : doomed) {
            std::vector<Tracked*> own = components[id];
            std::sort(own.begin(), own.end(), [](Tracked* l, Tracked* r) {
                return static_cast<Component*>(l) < static_cast<Component*>(r);
            });
            for (Tracked* component : own)
                expected.push_back(component->name);
        }
        world.update(step);
        EXPECT_EQ(destroyed, expected)
            << "ascending ids, each entity's components in ascending address order";

        std::vector<EntityID> survivors;
        for (Entity* entity : world.getEntities())
            survivors.push_back(entity->getId());
        std::vector<EntityID> expectedSurvivors;
        for (std::size_t i = 1; i < ids.size(); i += 3)
            expectedSurvivors.push_back(ids[i]);
        EXPECT_EQ(survivors, expectedSurvivors);

        // Freed storage is handed out again and the pool still tells live
        // objects from free ones when the world goes.
        for (int i = 0; i < 5; ++i) {
            const EntityID id = world.createEntity();
            world.attachComponent<Tracked>(id).name = "late";
        }
        // Forgets the bulk free, so that the second comparison covers only what is destroyed
        // together with the world.
        destroyed.clear();
        expected.clear();
        // Twenty survivors with two components each and five late ones make 45 names.
        for (EntityID id : expectedSurvivors) {
            expected.push_back(std::to_string(id) + "a");
            expected.push_back(std::to_string(id) + "b");
        }
        for (int i = 0; i < 5; ++i)
            expected.push_back("late");
    }
    // The order at the world's end is left open, so both lists are sorted first. A component
    // missed or destroyed twice still makes them differ.
    std::sort(destroyed.begin(), destroyed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(destroyed, expected) << "the world's end destroys every live component exactly once";
}

TEST(World, EntityRegisteredAndDestroyedBeforeTheMarksApplyNeverJoins)
{
    // Before the fix the system took in the record that the same update
    // freed, and kept a dangling Entity* (the sanitizers catch its use).
    struct Case {
        const char* when;
        bool startFirst;
    };
    // Before the first update the marks would be applied as the system starts; while running, in
    // the pass after update. A mark left behind would let the entity in either way, so both paths
    // are tried.
    for (const Case& c : {Case{"before the first update", false}, Case{"while running", true}}) {
        SCOPED_TRACE(c.when);
        TestState state;
        SystemA& system = state.world.addSystem<SystemA>();
        if (c.startFirst)
            state.world.update(step);
        const EntityID id = makeWanted(state.world);
        state.world.attachComponent<Tracked>(id);
        Entity& entity = state.world.registerEntity(id);
        // No update has run since the registration, so the system has the entity marked but not as
        // a member. The destruction has to take that mark back.
        state.world.destroyEntity(id);
        EXPECT_FALSE(system.isMarkedForAdding(entity));

        state.world.update(step);
        EXPECT_TRUE(system.added.empty());
        EXPECT_TRUE(system.getEntities().empty());
        state.world.update(step);
    }
}

namespace {

// Runs a hook of its own on each newcomer before taking it in.
class Greeter : public Korvex::SetSystem {
  public:
    explicit Greeter(World& owner) : SetSystem(owner) {}
    bool wantsEntity(Entity& entity) override { return entity.getComponent<Wanted>() != nullptr; }
    std::function<void(Entity&)> greet;

  protected:
    void internalAddEntity(Entity& entity) override
    {
        if (greet)
            greet(entity);
        SetSystem::internalAddEntity(entity);
    }
};

} // namespace

// The order of the two systems decides what the destruction meets. With the greeter first, the
// other system has only marked the entity; with the greeter last, it already holds it. Each order
// is tried in the starting pass and in the pass after update, and in all four cases no system may
// keep the entity.
TEST(World, EntityDestroyedWhileASystemTakesItInLeavesEverySystemBeforeItIsFreed)
{
    // Before the fix the greeting system, which the destruction found neither
    // holding nor marking the entity, took in the record freed at the end of
    // the same update; its next owner was then refused as a member.
    for (const bool greeterFirst : {true, false})
        for (const bool running : {false, true}) {
            SCOPED_TRACE(std::string(greeterFirst ? "greeter first" : "greeter last") +
                         (running ? ", while running" : ", at the first update"));
            TestState state;
            Greeter* greeter = nullptr;
            if (greeterFirst)
                greeter = &state.world.addSystem<Greeter>();
            SystemA& other = state.world.addSystem<SystemA>();
            if (!greeterFirst)
                greeter = &state.world.addSystem<Greeter>();
            if (running)
                state.world.update(step);
            const EntityID id = makeWanted(state.world);
            // Kept for its address only: once the entity is freed the pointer is compared but
            // never followed.
            const Entity* record = &state.world.registerEntity(id);
            greeter->greet = [&](Entity& entity) {
                greeter->greet = nullptr;
                state.world.destroyEntity(entity.getId());
            };
            state.world.update(step);

            // The lookup of the base class is named on purpose. The world's own getEntity also
            // hides entities that are merely pending, so a null from it would not show that this
            // one is gone.
            ASSERT_EQ(state.world.EntityManager::getEntity(id), nullptr) << "freed";
            for (const Korvex::SetSystem* system :
                 {static_cast<Korvex::SetSystem*>(greeter), static_cast<Korvex::SetSystem*>(&other)})
                EXPECT_EQ(std::count(system->getEntities().begin(), system->getEntities().end(), record), 0);

            const EntityID nextId = makeWanted(state.world);
            Entity& next = state.world.registerEntity(nextId);
            // Getting the same address again is what makes the test sharp: a system still holding
            // the old pointer would take the new entity for a member it already has.
            EXPECT_EQ(&next, record) << "the freed record is handed out again";
            state.world.update(step);
            EXPECT_TRUE(greeter->contains(next));
            EXPECT_TRUE(other.contains(next));
        }
}

TEST(World, DestructorsRunningWhileEntitiesAreFreedSeeAConsistentWorld)
{
    // A component that, when it dies, looks around and takes another entity
    // with it.
    struct Chain : Component {
        World* world = nullptr;
        EntityID next = 0;
        std::vector<EntityID>* seenLiving = nullptr;
        ~Chain() override
        {
            for (Entity* entity : world->getEntities())
                seenLiving->push_back(entity->getId());
            // Zero ends the chain, as it is never the id of an entity.
            if (next != 0)
                world->destroyEntity(next);
        }
    };
    TestState state;
    World& world = state.world;
    std::vector<EntityID> seen;
    const EntityID freedBefore = world.createEntity();
    world.attachComponent<Tracked>(freedBefore);
    const EntityID first = world.createEntity();
    // Nothing destroys this entity, so it must turn up in both listings made by the destructors.
    const EntityID bystander = world.createEntity();
    const EntityID second = world.createEntity();
    Chain& link = world.attachComponent<Chain>(first);
    link.world = &world;
    link.next = second;
    link.seenLiving = &seen;
    Chain& last = world.attachComponent<Chain>(second);
    last.world = &world;
    last.seenLiving = &seen;

    world.destroyEntity(freedBefore);
    world.destroyEntity(first);
    world.update(step);
    // The first update frees freedBefore and then first, whose component sees bystander and second
    // before it destroys second. That comes too late for this round, so second is hidden but keeps
    // its storage until the next update.
    EXPECT_EQ(seen, (std::vector<EntityID>{bystander, second})) << "the entity being freed is not listed";
    EXPECT_EQ(world.getEntity(second), nullptr) << "destroyed from a destructor: pending";
    EXPECT_EQ(world.getEntities().size(), 1u);

    seen.clear();
    world.update(step);
    // Now the component of second dies and finds only bystander. Its next is 0, so nothing further
    // is queued.
    EXPECT_EQ(seen, (std::vector<EntityID>{bystander})) << "freed by the next update";
    EXPECT_EQ(world.getEntities().size(), 1u);
    // Nothing is pending any more; a leftover of the two rounds before would show up here.
    world.update(step);
}

// The bulk free remembers where each record sat in the id table while the
// record's destructors run; destructors that create entities reshape the
// table (it grows and rehashes, newcomers push entries along), and each
// freed id must still leave it exactly. Ids far above the table's size, as
// after a long game, are where entries move most.
TEST(World, DestructorsCreatingEntitiesWhileOthersAreFreedLoseNoEntity)
{
    struct Spawner : Component {
        World* world = nullptr;
        int spawns = 0;
        std::vector<EntityID>* spawned = nullptr;
        // The newcomers get no Spawner, so their own end creates nothing and the spawning stops
        // after one generation.
        ~Spawner() override
        {
            for (int i = 0; i < spawns; ++i)
                spawned->push_back(world->createEntity());
        }
    };
    // The rounds before use up ids, doomed is how many entities die in the one update under test,
    // and spawnsEach is how many each of them creates while dying. With 40 doomed and 200 spawns,
    // 8000 entities appear in the middle of the free.
    struct Case {
        const char* what;
        int roundsBefore;
        int doomed;
        int spawnsEach;
    };
    const Case cases[] = {
        {"a few newcomers between the frees", 0, 40, 1},
        {"enough newcomers to grow the table many times over", 0, 40, 200},
        {"newcomers whose ids wrap round the table", 60, 40, 1},
        {"the table grown under ids far above its size", 60, 40, 200},
        {"one newcomer per freed entity among many", 60, 2000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestState state;
        World& world = state.world;
        // Each round uses up 100 ids and leaves the world empty again. Sixty rounds push the ids
        // past 6000 while hardly anything is alive.
        for (int round = 0; round < c.roundsBefore; ++round) {
            for (int i = 0; i < 100; ++i)
                world.destroyEntity(world.createEntity());
            world.update(step);
        }
        std::vector<EntityID> spawned;
        std::vector<EntityID> doomed;
        std::vector<EntityID> kept;
        // Kept and doomed entities alternate, so 40 doomed means 80 created, and entries that must
        // stay lie among those that must go.
        for (int i = 0; i < 2 * c.doomed; ++i) {
            const EntityID id = world.createEntity();
            if (i % 2 == 0) {
                kept.push_back(id);
                continue;
            }
            Spawner& spawner = world.attachComponent<Spawner>(id);
            spawner.world = &world;
            spawner.spawns = c.spawnsEach;
            spawner.spawned = &spawned;
            doomed.push_back(id);
        }
        // All spawners die in the one update that follows, so none is left to write to spawned
        // when the world itself is destroyed.
        for (EntityID id : doomed)
            world.destroyEntity(id);
        world.update(step);

        ASSERT_EQ(spawned.size(), doomed.size() * static_cast<std::size_t>(c.spawnsEach));
        for (EntityID id : doomed) {
            // Asks the base class, which also finds pending entities, so null means that the id
            // has really left the table.
            ASSERT_EQ(world.EntityManager::getEntity(id), nullptr) << "freed id " << id << " left the table";
        }
        std::vector<EntityID> living = kept;
        living.insert(living.end(), spawned.begin(), spawned.end());
        for (EntityID id : living) {
            Entity* entity = world.getEntity(id);
            ASSERT_NE(entity, nullptr) << "id " << id;
            // Finding some record is not enough: an entry that moved wrongly could lead to another
            // entity, and comparing the ids shows it.
            ASSERT_EQ(entity->getId(), id);
        }
        // Catches what the lookups cannot, namely an extra entity or one listed twice.
        EXPECT_EQ(world.getEntities().size(), living.size());
    }
}

// Freeing a few entities takes each out of the table of ids; freeing many
// rebuilds the table from the survivors, in its own buckets, even when
// destructors have grown it meanwhile. Either way exactly the living
// entities are found, in creation order, and freed ids are not.
TEST(World, FreeingFewOrManyLeavesExactlyTheLivingFindable)
{
    struct Spawner : Component {
        World* world = nullptr;
        int spawns = 0;
        // The newcomers are not noted down as in the test above; their number alone is checked.
        ~Spawner() override
        {
            for (int i = 0; i < spawns; ++i)
                world->createEntity();
        }
    };
    struct Case {
        const char* what;
        // Of 400 entities, 20 dooms 20 of them, 2 dooms 200 and 1 dooms all 400.
        int every; // one entity in this many is destroyed
        int spawnsEach;
    };
    const Case cases[] = {
        {"a few", 20, 0},
        {"most", 1, 0},
        {"half, every other one", 2, 0},
        {"most, with destructors growing the table", 1, 40},
        {"a few, with destructors making entities", 20, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestState state;
        World& world = state.world;
        std::vector<EntityID> doomed;
        for (int i = 0; i < 400; ++i) {
            const EntityID id = world.createEntity();
            if (i % c.every != 0)
                continue;
            Spawner& spawner = world.attachComponent<Spawner>(id);
            spawner.world = &world;
            spawner.spawns = c.spawnsEach;
            doomed.push_back(id);
        }
        const std::vector<Entity*> before = world.getEntities();
        for (EntityID id : doomed)
            world.destroyEntity(id);
        world.update(step);

        std::vector<EntityID> expected;
        for (Entity* entity : before)
            if (std::find(doomed.begin(), doomed.end(), entity->getId()) == doomed.end())
                expected.push_back(entity->getId());
        std::vector<EntityID> living;
        for (Entity* entity : world.getEntities())
            living.push_back(entity->getId());
        // With every at 20 and three spawns each, 380 survivors and 60 newcomers make 440. With
        // every at 1 and 40 spawns each, no survivor is left and all 16000 are newcomers. Stopping
        // here on a mismatch also keeps the comparison below from running past the end of living.
        ASSERT_EQ(living.size(), expected.size() + doomed.size() * static_cast<std::size_t>(c.spawnsEach));
        // Compares only as many ids as there are survivors; the newcomers behind them may have any
        // id.
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), living.begin()))
            << "survivors first, in order";
        // Covers the newcomers as well as the survivors, so an entity created while the table was
        // being changed must be found too.
        for (EntityID id : living) {
            Entity* entity = world.getEntity(id);
            ASSERT_NE(entity, nullptr) << "id " << id;
            EXPECT_EQ(entity->getId(), id);
        }
        for (EntityID id : doomed)
            EXPECT_EQ(world.EntityManager::getEntity(id), nullptr) << "freed id " << id;
    }
}
