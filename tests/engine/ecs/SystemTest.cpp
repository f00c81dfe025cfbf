/*
 * Checks how a set-based system gains and loses entities. Marking, by hand or through
 * registerEntity, only notes what is to change; applyMarked turns the notes into membership. Tests
 * build a Fixture whose RecordingSystem logs each add and remove on the way to the base class,
 * then compare that log, the membership queries or the captured messages with what is expected. A
 * LogCapture is created after the set-up, so the messages of the set-up stay out of the
 * comparison.
 */
#include <Korvex/SetSystem.hpp>
#include <Korvex/WorldState.hpp>

#include "support/LogCapture.hpp"

#include "WorldTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using Korvex::Component;
using Korvex::Entity;
using Korvex::EntityID;

using KorvexTest::TestState;

namespace {

struct Wanted : Component {};

// Takes entities with a Wanted component and records every membership change.
class RecordingSystem : public Korvex::SetSystem {
  public:
    explicit RecordingSystem(Korvex::World& owner) : SetSystem(owner) {}

    bool wantsEntity(Entity& entity) override { return entity.getComponent<Wanted>() != nullptr; }

    std::vector<std::string> changes;

  protected:
    // The line is logged first and the base class then does the joining, so changes shows the
    // order in which applyMarked works and the entity still becomes a member.
    void internalAddEntity(Entity& entity) override
    {
        changes.push_back("add " + std::to_string(entity.getId()));
        SetSystem::internalAddEntity(entity);
    }
    void internalRemoveEntity(Entity& entity) override
    {
        changes.push_back("remove " + std::to_string(entity.getId()));
        SetSystem::internalRemoveEntity(entity);
    }
};

// Members are initialised in the order they are declared, and each needs the one above it: world
// refers into state, and system is added to world. Moving a line would use a member before it is
// ready.
struct Fixture {
    TestState state;
    Korvex::World& world = state.world;
    RecordingSystem& system = world.addSystem<RecordingSystem>();

    // Leaves the entity unregistered, so no system has looked at it yet when this returns. The
    // first one made in a fixture gets id 2, hence the #2 in the expected messages.
    Entity& make(bool wanted)
    {
        const EntityID id = world.createEntity();
        if (wanted)
            world.attachComponent<Wanted>(id);
        return *world.getEntity(id);
    }
};

std::vector<std::string> verbose(const KorvexTest::LogCapture& capture)
{
    return capture.messages(el::Level::Verbose);
}

} // namespace

TEST(System, RegisteredEntityJoinsOnlyWhenMarksAreApplied)
{
    Fixture f;
    Entity& entity = f.make(true);
    KorvexTest::LogCapture capture;

    f.world.registerEntity(entity.getId());
    EXPECT_FALSE(f.system.contains(entity));
    EXPECT_TRUE(f.system.isMarkedForAdding(entity));
    EXPECT_EQ(verbose(capture),
              (std::vector<std::string>{"Inspecting Entity #2", "Marked Entity #2 to be added"}));

    // Drops the two messages of the registration, so the next comparison sees what applyMarked
    // alone logs.
    capture.clear();
    f.system.applyMarked();
    EXPECT_TRUE(f.system.contains(entity));
    EXPECT_FALSE(f.system.isMarkedForAdding(entity));
    EXPECT_EQ(verbose(capture), (std::vector<std::string>{"Entity #2 added to SetSystem"}));
    EXPECT_TRUE(capture.messages(el::Level::Warning).empty());
}

TEST(System, UnwantedEntityIsInspectedButNeverMarked)
{
    Fixture f;
    Entity& entity = f.make(false);
    KorvexTest::LogCapture capture;

    f.world.registerEntity(entity.getId());
    // Nothing should be marked here; applying anyway would bring a wrongly marked entity into
    // changes.
    f.system.applyMarked();

    EXPECT_EQ(verbose(capture), (std::vector<std::string>{"Inspecting Entity #2"}));
    EXPECT_FALSE(f.system.contains(entity));
    EXPECT_TRUE(f.system.changes.empty());
}

TEST(System, ProtocolSlipsAreWarnedAboutAndChangeNothing)
{
    // The slip in act runs on an entity that is already a member if containedFirst is set. Exactly
    // one warning is expected, and containedAfter is the membership once the marks are applied.
    struct Case {
        const char* what;
        bool containedFirst;
        void (*act)(RecordingSystem&, Entity&);
        const char* warning;
        bool containedAfter;
    };
    const Case cases[] = {
        {"add twice", false,
         [](RecordingSystem& s, Entity& e) {
             // The first mark is valid and stays in force; the second only warns. The apply that
             // follows therefore still adds the entity, once.
             s.markToAdd(e);
             s.markToAdd(e);
         },
         "Marked the same Entity for adding more than once", true},
        {"add a member", true, [](RecordingSystem& s, Entity& e) { s.markToAdd(e); },
         "Tried to add an Entity to a System which already contains it", true},
        {"remove a stranger", false, [](RecordingSystem& s, Entity& e) { s.markToRemove(e); },
         "Tried to remove an Entity from a System which doesn't contain it", false},
        {"remove twice", true,
         [](RecordingSystem& s, Entity& e) {
             s.markToRemove(e);
             s.markToRemove(e);
         },
         "Marked the same Entity for removal more than once", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        Entity& entity = f.make(true);
        if (c.containedFirst) {
            f.system.markToAdd(entity);
            f.system.applyMarked();
            // The joining during set-up must not count towards the limit of one change below.
            f.system.changes.clear();
        }
        KorvexTest::LogCapture capture;
        c.act(f.system, entity);
        f.system.applyMarked();

        EXPECT_EQ(capture.messages(el::Level::Warning), (std::vector<std::string>{c.warning}));
        EXPECT_EQ(f.system.contains(entity), c.containedAfter);
        // Marking twice gives one change, the other two slips give none.
        EXPECT_LE(f.system.changes.size(), 1u) << "an entity is added or removed at most once";
    }
}

TEST(System, AppliesAdditionsBeforeRemovalsEachInAddressOrder)
{
    Fixture f;
    std::vector<Entity*> members;
    for (int i = 0; i < 3; ++i)
        members.push_back(&f.make(true));
    for (Entity* entity : members)
        f.system.markToAdd(*entity);
    f.system.applyMarked();

    std::vector<Entity*> newcomers;
    for (int i = 0; i < 3; ++i)
        newcomers.push_back(&f.make(true));
    // Marked against address order, to show the order comes from the marks' set.
    std::vector<Entity*> byAddressDown = newcomers;
    std::sort(byAddressDown.rbegin(), byAddressDown.rend());
    std::vector<Entity*> leaversDown = members;
    std::sort(leaversDown.rbegin(), leaversDown.rend());
    f.system.changes.clear();
    // Each round marks a removal before an addition, the reverse of the expected order, so the
    // result cannot come from the sequence of the calls.
    for (std::size_t i = 0; i < 3; ++i) {
        f.system.markToRemove(*leaversDown[i]);
        f.system.markToAdd(*byAddressDown[i]);
    }
    f.system.applyMarked();

    std::sort(newcomers.begin(), newcomers.end());
    std::sort(members.begin(), members.end());
    std::vector<std::string> expected;
    for (Entity* entity : newcomers)
        expected.push_back("add " + std::to_string(entity->getId()));
    for (Entity* entity : members)
        expected.push_back("remove " + std::to_string(entity->getId()));
    // Six lines: the three newcomers join by ascending address, then the three old members leave
    // by ascending address.
    EXPECT_EQ(f.system.changes, expected);
    EXPECT_EQ(KorvexTest::listed(f.system.getEntities()),
              KorvexTest::listed(std::set<Entity*>(newcomers.begin(), newcomers.end())));
}

TEST(System, MembershipEndsAtTheApplyAfterRemovalWithAVerboseTrace)
{
    Fixture f;
    Entity& entity = f.make(true);
    f.system.markToAdd(entity);
    f.system.applyMarked();
    KorvexTest::LogCapture capture;

    f.system.markToRemove(entity);
    EXPECT_TRUE(f.system.contains(entity)) << "removal waits for applyMarked";
    f.system.applyMarked();

    EXPECT_FALSE(f.system.contains(entity));
    EXPECT_EQ(verbose(capture), (std::vector<std::string>{"Marked Entity #2 to be removed",
                                                          "Entity #2 removed from SetSystem"}));
}
