#include <Korvex/SpecializationSystem.hpp>
#include <Korvex/TransformSystem.hpp>
#include <Korvex/WorldState.hpp>

#include "engine/ecs/WorldTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using Korvex::Entity;
using Korvex::EntityID;
using Korvex::Specialization;
using Korvex::SpecializationComponent;
using Korvex::SpecializationSystem;
using Korvex::World;

using KorvexTest::messageOf;
using KorvexTest::NullTarget;
using KorvexTest::step;
using KorvexTest::TestState;

namespace {

// Writes every hook it receives into a shared journal.
class Journal : public Specialization {
  public:
    Journal(std::vector<std::string>& into, std::string label) : journal(into), name(std::move(label)) {}
    ~Journal() override { note("destroyed"); }

    void initialize() override
    {
        note("initialize");
        seenEntity = entity;
        seenWorld = world;
    }
    void update(sf::Time dt) override
    {
        note("update " + std::to_string(dt.asMicroseconds()));
        if (onUpdate)
            onUpdate(*this);
    }
    void preUpdate() override { note("preUpdate"); }
    void draw(float alpha, sf::RenderTarget&) override { note("draw " + std::to_string(alpha)); }

    World& myWorld() { return *world; }
    Entity& myEntity() { return *entity; }

    Entity* seenEntity = nullptr;
    World* seenWorld = nullptr;
    std::function<void(Journal&)> onUpdate;

  private:
    void note(const std::string& what) { journal.push_back(name + " " + what); }
    std::vector<std::string>& journal;
    std::string name;
};

class Quiet : public Specialization {};

struct Fuel : Korvex::Component {};

// Will not run without Fuel on its entity.
class Picky : public Specialization {
  public:
    void checkEntity(Entity& candidate) override
    {
        if (candidate.getComponent<Fuel>() == nullptr)
            throw std::runtime_error("Picky needs Fuel (entity #" + std::to_string(candidate.getId()) + ")");
    }
};

struct Fixture {
    std::vector<std::string> journal; // outlives the behaviours, which write into it when they die
    TestState state;
    World& world = state.world;
    SpecializationSystem& system = world.addSystem<SpecializationSystem>();
    NullTarget target;

    Journal& make(const std::string& name, EntityID* idOut = nullptr)
    {
        const EntityID id = world.createEntity();
        auto behaviour = std::make_unique<Journal>(journal, name);
        Journal& result = *behaviour;
        world.attachComponent<SpecializationComponent>(id).setSpecialization(std::move(behaviour));
        world.registerEntity(id);
        if (idOut != nullptr)
            *idOut = id;
        return result;
    }

    void frame()
    {
        world.preUpdate();
        world.update(step);
        world.draw(0.5f, target);
    }
};

} // namespace

TEST(SpecializationSystem, HooksRunInTheirOrderFromTheFirstUpdate)
{
    Fixture f;
    EntityID id = 0;
    Journal& ball = f.make("ball", &id);
    EXPECT_TRUE(f.journal.empty()) << "nothing runs before the world's first update";

    f.frame();
    f.frame();
    const std::string draw = "ball draw " + std::to_string(0.5f);
    EXPECT_EQ(f.journal, (std::vector<std::string>{"ball initialize", "ball update 16666", draw,
                                                   "ball preUpdate", "ball update 16666", draw}));
    EXPECT_EQ(ball.seenEntity, f.world.getEntity(id)) << "wired before initialize";
    EXPECT_EQ(ball.seenWorld, &f.world);
}

TEST(SpecializationSystem, EntityRegisteredWhileRunningStartsUpdatingInTheNextStep)
{
    Fixture f;
    f.frame();
    f.make("late");
    f.world.update(step);
    EXPECT_EQ(f.journal, (std::vector<std::string>{"late initialize"})) << "joins after the update pass";
    f.world.update(step);
    EXPECT_EQ(f.journal, (std::vector<std::string>{"late initialize", "late update 16666"}));
}

TEST(SpecializationSystem, DestroyedEntitysBehaviourFallsSilentAndDiesAtTheEndOfTheStep)
{
    Fixture f;
    EntityID id = 0;
    f.make("ball", &id);
    f.make("other");
    f.frame();
    Entity& entity = *f.world.getEntity(id);
    f.journal.clear();

    f.world.destroyEntity(id);
    f.world.preUpdate();
    f.world.draw(0.5f, f.target);
    EXPECT_TRUE(f.system.contains(entity)) << "still a member until the marks apply";
    f.world.update(step);

    EXPECT_EQ(f.journal, (std::vector<std::string>{"other preUpdate", "other draw " + std::to_string(0.5f),
                                                   "other update 16666", "ball destroyed"}));
}

TEST(SpecializationSystem, BehaviourDestroyingItsOwnEntityGetsNoMoreHooks)
{
    Fixture f;
    Journal& ball = f.make("ball");
    ball.onUpdate = [](Journal& self) { self.myWorld().destroyEntity(self.myEntity()); };
    f.world.update(step);
    f.world.draw(0.5f, f.target);
    f.world.update(step);

    EXPECT_EQ(f.journal,
              (std::vector<std::string>{"ball initialize", "ball update 16666", "ball destroyed"}));
}

TEST(SpecializationSystem, SetSpecializationRefusesNullAndReplacement)
{
    std::vector<std::string> journal;
    SpecializationComponent component;

    EXPECT_EQ(messageOf([&] { component.setSpecialization(nullptr); }), "Specialization must not be null");
    EXPECT_EQ(component.getSpecialization(), nullptr);

    auto first = std::make_unique<Journal>(journal, "first");
    Journal* kept = first.get();
    component.setSpecialization(std::move(first));
    EXPECT_EQ(messageOf([&] { component.setSpecialization(std::make_unique<Journal>(journal, "second")); }),
              "Specialization already set");
    EXPECT_EQ(component.getSpecialization(), kept);
    EXPECT_EQ(journal, (std::vector<std::string>{"second destroyed"})) << "the offered one is not leaked";
}

// Before the fix a component without a behaviour threw out of the middle of
// World::update(): later systems skipped applyMarked(), destroyed entities
// were not freed, and a first update ran start() again when retried.
TEST(SpecializationSystem, BadEntityIsRefusedAtRegistrationAndChangesNothing)
{
    struct Case {
        const char* what;
        bool worldRunning;
        bool withBehaviour; // else the component is left empty
        std::string message;
        std::vector<std::string> laterUpdates;
    };
    const Case cases[] = {
        {"no behaviour, before the first update",
         false,
         false,
         "Entity #3 has a SpecializationComponent without a Specialization",
         {"next initialize", "next update 16666", "doomed destroyed", "next update 16666"}},
        {"no behaviour, while running",
         true,
         false,
         "Entity #3 has a SpecializationComponent without a Specialization",
         {"next initialize", "doomed destroyed", "next update 16666"}},
        {"the behaviour refuses its entity",
         true,
         true,
         "Picky needs Fuel (entity #3)",
         {"next initialize", "doomed destroyed", "next update 16666"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        Korvex::TransformSystem& transforms = f.world.addSystem<Korvex::TransformSystem>();
        EntityID doomed = 0;
        f.make("doomed", &doomed);
        if (c.worldRunning)
            f.frame();
        f.journal.clear();

        // An entity the transform system wants and the behaviour's system
        // has to refuse.
        const EntityID bad = f.world.createEntity();
        f.world.attachComponent<Korvex::TransformComponent>(bad);
        SpecializationComponent& component = f.world.attachComponent<SpecializationComponent>(bad);
        if (c.withBehaviour)
            component.setSpecialization(std::make_unique<Picky>());
        Entity& entity = *f.world.getEntity(bad);
        f.world.destroyEntity(doomed);

        EXPECT_EQ(messageOf([&] { f.world.registerEntity(bad); }), c.message);
        EXPECT_FALSE(entity.isRegistered());
        EXPECT_FALSE(f.system.isMarkedForAdding(entity));
        EXPECT_FALSE(transforms.isMarkedForAdding(entity)) << "refused before any system marks it";

        // Every later update is complete: the doomed entity is freed and a
        // new one joins and updates.
        f.make("next");
        f.world.update(step);
        f.world.update(step);
        EXPECT_EQ(f.journal, c.laterUpdates);
        EXPECT_EQ(f.world.getEntity(doomed), nullptr);

        // Nothing was half done: once mended, the entity registers and joins.
        if (c.withBehaviour)
            f.world.attachComponent<Fuel>(bad);
        else
            component.setSpecialization(std::make_unique<Quiet>());
        f.world.registerEntity(bad);
        f.world.update(step);
        EXPECT_TRUE(f.system.contains(entity));
        EXPECT_TRUE(transforms.contains(entity));
    }
}

// markToAdd() is public, so a game can mark an entity the system never
// asked for. Before the fix one without the component made the system read
// its behaviour through a null pointer.
TEST(SpecializationSystem, AnEntityMarkedByHandWithoutTheComponentIsRefusedOnce)
{
    Fixture f;
    f.make("member");
    f.frame();
    f.journal.clear();
    const EntityID bare = f.world.createEntity();
    Entity& entity = f.world.registerEntity(bare);
    f.system.markToAdd(entity);

    EXPECT_EQ(messageOf([&] { f.world.update(step); }),
              "Entity #" + std::to_string(bare) + " has no SpecializationComponent");
    EXPECT_FALSE(f.system.contains(entity));
    EXPECT_FALSE(f.system.isMarkedForAdding(entity)) << "not tried again in every update";
    f.frame();
    EXPECT_EQ(f.journal, (std::vector<std::string>{"member update 16666", "member preUpdate",
                                                   "member update 16666", "member draw 0.500000"}));
}

// A behaviour is asked once whether it takes its entity: where the entity
// is registered, and not again when it joins the system in the next update;
// an entity marked by hand, which no registration checked, is asked when it
// joins.
TEST(SpecializationSystem, ABehaviourIsCheckedOnceWhereverItsEntityComesFrom)
{
    struct Counted : Specialization {
        explicit Counted(int& into) : checks(into) {}
        void checkEntity(Entity&) override { ++checks; }
        int& checks;
    };
    struct Case {
        const char* what;
        bool registered;
    };
    const Case cases[] = {{"registered", true}, {"marked by hand", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        int checks = 0;
        const EntityID id = f.world.createEntity();
        f.world.attachComponent<SpecializationComponent>(id).setSpecialization(std::make_unique<Counted>(checks));
        Entity& entity = *f.world.getEntity(id);
        if (c.registered)
            f.world.registerEntity(id);
        else
            f.system.markToAdd(entity);
        f.frame();
        f.frame();
        EXPECT_TRUE(f.system.contains(entity));
        EXPECT_EQ(checks, 1);
    }
}

TEST(SpecializationSystem, BehaviourWithoutOverridesIsLegal)
{
    Fixture f;
    const EntityID id = f.world.createEntity();
    f.world.attachComponent<SpecializationComponent>(id).setSpecialization(std::make_unique<Quiet>());
    Entity& entity = f.world.registerEntity(id);
    f.frame();
    f.frame();
    EXPECT_TRUE(f.system.contains(entity));
}

TEST(SpecializationSystem, EntityRegisteredAndDestroyedInOneStepIsNeverInitialised)
{
    Fixture f;
    f.frame();
    EntityID id = 0;
    f.make("brief", &id);
    f.world.destroyEntity(id);
    f.frame();
    f.frame(); // a system holding the freed record would call into it here
    EXPECT_EQ(f.journal, (std::vector<std::string>{"brief destroyed"}));
    EXPECT_TRUE(f.system.getEntities().empty());
}

// The system keeps each member's component next to it instead of looking it
// up in every pass. These steps destroy members in the middle of a pass and
// hand their records and components to newcomers in the next step, in among
// the members that stay; every hook must still reach its own behaviour.
TEST(SpecializationSystem, KeptComponentsFollowDestructionAndReuse)
{
    struct Case {
        const char* what;
        std::vector<int> destroyedInPass; // by the first surviving member's update
        std::vector<int> destroyedBetween;
    };
    const Case cases[] = {
        {"later members destroyed during the pass", {3, 5}, {}},
        {"members destroyed between steps", {}, {1, 2, 6}},
        {"both", {7}, {0, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        std::vector<EntityID> ids(8);
        std::vector<Journal*> behaviours;
        for (int i = 0; i < 8; ++i)
            behaviours.push_back(&f.make("e" + std::to_string(i), &ids[static_cast<std::size_t>(i)]));
        f.world.update(step);
        std::vector<Entity*> oldRecords;
        for (EntityID id : ids)
            oldRecords.push_back(f.world.getEntity(id));
        int destroyer = 0;
        while (std::count(c.destroyedBetween.begin(), c.destroyedBetween.end(), destroyer) != 0)
            ++destroyer;
        behaviours[static_cast<std::size_t>(destroyer)]->onUpdate = [&](Journal& self) {
            for (int i : c.destroyedInPass)
                self.myWorld().destroyEntity(ids[static_cast<std::size_t>(i)]);
            self.onUpdate = nullptr;
        };
        for (int i : c.destroyedBetween)
            f.world.destroyEntity(ids[static_cast<std::size_t>(i)]);
        f.journal.clear();
        f.world.update(step);

        std::vector<std::string> expected;
        for (int i = 0; i < 8; ++i) {
            const bool between = std::count(c.destroyedBetween.begin(), c.destroyedBetween.end(), i) != 0;
            if (!between)
                expected.push_back("e" + std::to_string(i) + " update 16666");
        }
        // Destroyed during the pass: no update once destroyed, even though
        // the entity is still a member until the marks apply.
        for (int i : c.destroyedInPass)
            expected.erase(
                std::find(expected.begin(), expected.end(), "e" + std::to_string(i) + " update 16666"));
        std::vector<int> gone = c.destroyedInPass;
        gone.insert(gone.end(), c.destroyedBetween.begin(), c.destroyedBetween.end());
        std::sort(gone.begin(), gone.end());
        for (int i : gone)
            expected.push_back("e" + std::to_string(i) + " destroyed");
        EXPECT_EQ(f.journal, expected);

        // Newcomers get the freed records and components back, in among the
        // survivors; each must reach its own behaviour.
        std::vector<Journal*> newcomers;
        std::vector<EntityID> newIds(gone.size());
        for (std::size_t i = 0; i < gone.size(); ++i)
            newcomers.push_back(&f.make("n" + std::to_string(i), &newIds[i]));
        std::vector<Entity*> reused;
        for (EntityID id : newIds)
            reused.push_back(f.world.getEntity(id));
        std::sort(reused.begin(), reused.end());
        std::vector<Entity*> freed;
        for (int i : gone)
            freed.push_back(oldRecords[static_cast<std::size_t>(i)]);
        std::sort(freed.begin(), freed.end());
        EXPECT_EQ(reused, freed) << "the records are reused";

        f.world.update(step);
        f.journal.clear();
        f.frame();
        EXPECT_EQ(f.system.getEntities().size(), 8u);
        for (std::size_t i = 0; i < newcomers.size(); ++i) {
            EXPECT_EQ(newcomers[i]->seenEntity, f.world.getEntity(newIds[i]));
            EXPECT_EQ(
                std::count(f.journal.begin(), f.journal.end(), "n" + std::to_string(i) + " update 16666"), 1);
        }
        EXPECT_EQ(f.journal.size(), 3 * 8u) << "one preUpdate, update and draw per member";
    }
}

namespace {

// Notes the id of its entity on every update.
class Roll : public Specialization {
  public:
    explicit Roll(std::vector<EntityID>& into) : roll(into) {}
    void update(sf::Time) override { roll.push_back(entity->getId()); }

  private:
    std::vector<EntityID>& roll;
};

} // namespace

// The hooks walk the behaviours' components where those lie in their pool
// in the members' own order, and the members otherwise: entities without a
// behaviour, made and destroyed among those with one, leave components out
// of their members' order. Whatever the churn, every step updates each
// member once, in the members' order.
TEST(SpecializationSystem, HooksFollowTheMembersOrderThroughAnyChurn)
{
    for (const unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::vector<EntityID> roll;
        TestState state;
        World& world = state.world;
        SpecializationSystem& system = world.addSystem<SpecializationSystem>();
        std::mt19937 random(seed);
        std::vector<EntityID> living;
        for (int round = 0; round < 60; ++round) {
            for (int i = static_cast<int>(random() % 40); i > 0; --i) {
                const EntityID id = world.createEntity();
                if (random() % 3 != 0)
                    world.attachComponent<SpecializationComponent>(id).setSpecialization(
                        std::make_unique<Roll>(roll));
                world.registerEntity(id);
                living.push_back(id);
            }
            for (int i = static_cast<int>(random() % 40); i > 0 && !living.empty(); --i) {
                const std::size_t at = random() % living.size();
                world.destroyEntity(living[at]);
                living.erase(living.begin() + static_cast<std::ptrdiff_t>(at));
            }
            world.update(step);

            roll.clear();
            system.update(step);
            std::vector<EntityID> members;
            for (Entity* member : system.getEntities())
                members.push_back(member->getId());
            ASSERT_EQ(roll, members) << "round " << round;
        }
    }
}
