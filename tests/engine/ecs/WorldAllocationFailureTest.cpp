// Makes each allocation of creating, registering and destroying entities
// fail in turn. The code that undoes a half-done call runs only here: after
// every failure the world must be as it was before the call, give back
// everything it took, and go on working.
#include <Korvex/SpecializationSystem.hpp>
#include <Korvex/TransformSystem.hpp>

#include "WorldTestSupport.hpp"
#include "support/AllocationFailure.hpp"
#include "support/Errors.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Korvex::Entity;
using Korvex::EntityID;
using Korvex::SpecializationComponent;
using Korvex::SpecializationSystem;
using Korvex::TransformComponent;
using Korvex::TransformSystem;
using Korvex::World;
using KorvexTest::AllocationFailure;
using KorvexTest::step;
using KorvexTest::TestState;

// Moves its entity one unit to the right every step.
class Walker : public Korvex::Specialization {
  public:
    void update(sf::Time) override
    {
        KorvexTest::present(entity->getComponent<TransformComponent>(), "the walker's transform")
            .positionDelta.x = 1;
    }
};

// Everything a game can tell about a world between calls.
struct Picture {
    struct Record {
        EntityID id;
        std::size_t components;
        bool registered;
        bool transformMember;
        bool behaviourMember;
        bool markedForAdding;
        bool markedForRemoval;
        float x;

        bool operator==(const Record& other) const
        {
            return std::tie(id, components, registered, transformMember, behaviourMember, markedForAdding,
                            markedForRemoval, x) ==
                   std::tie(other.id, other.components, other.registered, other.transformMember,
                            other.behaviourMember, other.markedForAdding, other.markedForRemoval, other.x);
        }
    };
    std::vector<Record> records; // ascending ids
    std::size_t transformMembers;
    std::size_t behaviourMembers;

    bool operator==(const Picture& other) const
    {
        return records == other.records && transformMembers == other.transformMembers &&
               behaviourMembers == other.behaviourMembers;
    }
};

std::ostream& operator<<(std::ostream& out, const Picture& picture)
{
    out << picture.transformMembers << " moving, " << picture.behaviourMembers << " behaving:";
    for (const Picture::Record& r : picture.records)
        out << " #" << r.id << "(" << r.components << (r.registered ? " reg" : "")
            << (r.transformMember ? " T" : "") << (r.behaviourMember ? " B" : "")
            << (r.markedForAdding ? " +" : "") << (r.markedForRemoval ? " -" : "") << " x=" << r.x << ")";
    return out;
}

// A world with both of the engine's systems and entities in every state a
// call can meet, enough of each for the pools and the systems' sets to grow
// while a call is repeated: members, entities waiting to join, unregistered
// ones with and without components, one destroyed in this step.
class Scene {
  public:
    static constexpr int each = 40;

    Scene()
    {
        transforms = &world().addSystem<TransformSystem>();
        behaviours = &world().addSystem<SpecializationSystem>();
        for (int i = 0; i < each; ++i)
            members.push_back(addWalker(true));
        world().update(step);
        for (int i = 0; i < each; ++i) {
            joining.push_back(addWalker(true));
            loose.push_back(addWalker(false));
            bare.push_back(world().createEntity());
        }
        doomed = addWalker(true);
        world().destroyEntity(doomed);
    }

    World& world() { return state->world; }

    EntityID addWalker(bool registered)
    {
        const EntityID id = world().createEntity();
        world().attachComponent<TransformComponent>(id);
        world().attachComponent<SpecializationComponent>(id).setSpecialization(std::make_unique<Walker>());
        if (registered)
            world().registerEntity(id);
        return id;
    }

    Picture picture()
    {
        Picture picture{{}, transforms->getEntities().size(), behaviours->getEntities().size()};
        for (Entity* entity : world().getEntities()) {
            const auto* transform = entity->getComponent<TransformComponent>();
            picture.records.push_back(
                {entity->getId(), entity->getComponents().size(), entity->isRegistered(),
                 transforms->contains(*entity), behaviours->contains(*entity),
                 transforms->isMarkedForAdding(*entity) || behaviours->isMarkedForAdding(*entity),
                 transforms->isMarkedForRemoval(*entity) || behaviours->isMarkedForRemoval(*entity),
                 transform != nullptr ? transform->position.x : -1.0f});
        }
        std::sort(picture.records.begin(), picture.records.end(),
                  [](const auto& l, const auto& r) { return l.id < r.id; });
        return picture;
    }

    std::unique_ptr<TestState> state = std::make_unique<TestState>();
    TransformSystem* transforms = nullptr;
    SpecializationSystem* behaviours = nullptr;
    std::vector<EntityID> members;
    std::vector<EntityID> joining;
    std::vector<EntityID> loose; // unregistered walkers
    std::vector<EntityID> bare;  // unregistered, no components
    EntityID doomed = 0;
};

using Prepare = std::function<void(Scene&)>;
using Calls = std::function<void(Scene&, std::size_t i)>;
using Check = std::function<void(Scene&, const Picture& before)>;

// Makes the allocations of `repeat` calls in a row fail one by one, each on a
// fresh scene made ready by `prepare`, until the calls get through without
// reaching the failure. After a call failed `check` gets the scene and its
// picture from before that call. Returns how many allocations were made to
// fail.
std::size_t walkFailures(const Prepare& prepare, int repeat, const Calls& call, const Check& check)
{
    for (std::size_t n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
        const bool failedBefore = ::testing::Test::HasFailure();
        const std::size_t bytesBefore = AllocationFailure::liveBytes();
        bool reached = false;
        {
            Scene scene;
            prepare(scene);
            std::size_t toGo = n;
            for (int i = 0; i < repeat && !reached; ++i) {
                const Picture before = scene.picture();
                bool threw = false;
                {
                    const AllocationFailure failure(toGo);
                    try {
                        call(scene, static_cast<std::size_t>(i));
                    } catch (const std::bad_alloc&) {
                        threw = true;
                    } catch (const std::runtime_error& error) {
                        // How a component pool that cannot grow says so.
                        threw = std::string(error.what()) == "Out of memory!";
                        if (!threw)
                            throw;
                    }
                    reached = failure.failed();
                    toGo -= failure.allocations();
                }
                EXPECT_TRUE(reached || !threw) << "out of memory with memory to spare (call " << i << ")";
                // Work the world can do without (giving room back) may take
                // a failure in its stride; the walk then goes on.
                if (threw)
                    check(scene, before);
            }
        }
        // A failed expectation keeps its message, which would count as a leak.
        if (!failedBefore && !::testing::Test::HasFailure()) {
            EXPECT_EQ(AllocationFailure::liveBytes(), bytesBefore) << "the scene gave back all it took";
        }
        if (!reached || ::testing::Test::HasFailure())
            return n - 1;
    }
}

// The world is still good for a whole game: entities come, move and go.
void expectUsable(Scene& scene)
{
    World& world = scene.world();
    const EntityID id = scene.addWalker(true);
    world.update(step);
    world.preUpdate();
    world.update(step);
    world.preUpdate();
    Entity* entity = world.getEntity(id);
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(KorvexTest::present(entity->getComponent<TransformComponent>(), "its transform").position.x,
              1.0f);
    EXPECT_TRUE(scene.transforms->contains(*entity));
    EXPECT_TRUE(scene.behaviours->contains(*entity));
    for (Entity* living : world.getEntities())
        world.destroyEntity(living->getId());
    world.update(step);
    EXPECT_TRUE(world.getEntities().empty());
    EXPECT_EQ(scene.transforms->getEntities().size(), 0u);
    EXPECT_EQ(scene.behaviours->getEntities().size(), 0u);
}

TEST(WorldAllocationFailure, AFailedCallLeavesTheWorldAsItWasAndUsable)
{
    struct Case {
        const char* what;
        Calls run;
        int repeat = Scene::each;
    };
    const Case cases[] = {
        // Enough to grow the list and the index of entities too.
        {"createEntity", [](Scene& s, std::size_t) { s.world().createEntity(); }, 400},
        {"attach a transform",
         [](Scene& s, std::size_t i) { s.world().attachComponent<TransformComponent>(s.bare[i]); }},
        {"attach a behaviour",
         [](Scene& s, std::size_t i) { s.world().attachComponent<SpecializationComponent>(s.bare[i]); }},
        {"registerEntity", [](Scene& s, std::size_t i) { s.world().registerEntity(s.loose[i]); }},
        {"destroyEntity of a member", [](Scene& s, std::size_t i) { s.world().destroyEntity(s.members[i]); }},
        {"destroyEntity of one waiting to join",
         [](Scene& s, std::size_t i) { s.world().destroyEntity(s.joining[i]); }},
        {"destroyEntity of an unregistered one",
         [](Scene& s, std::size_t i) { s.world().destroyEntity(s.loose[i]); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t tried = walkFailures([](Scene&) {}, c.repeat, c.run,
                                               [](Scene& scene, const Picture& before) {
                                                   EXPECT_EQ(scene.picture(), before);
                                                   expectUsable(scene);
                                               });
        EXPECT_GT(tried, 0u) << "the calls allocate, so some allocation failed";
    }
}

// An update that fails part-way has run some of its passes; what it must not
// do is lose or corrupt anything. Every entity stays findable or is freed,
// and the next update finishes the step's work.
TEST(WorldAllocationFailure, AFailedUpdateLosesNothingAndTheNextOneCompletesTheStep)
{
    const auto prepare = [](Scene& scene) {
        for (int i = 0; i < Scene::each; ++i)
            scene.world().destroyEntity(scene.addWalker(true));
    };
    const std::size_t tried = walkFailures(
        prepare, 1, [](Scene& scene, std::size_t) { scene.world().update(step); },
        [](Scene& scene, const Picture&) {
            World& world = scene.world();
            world.update(step);
            const Picture after = scene.picture();
            const std::size_t joined = 2 * Scene::each;
            EXPECT_EQ(after.transformMembers, joined) << after;
            EXPECT_EQ(after.behaviourMembers, joined) << after;
            EXPECT_EQ(after.records.size(), 4u * Scene::each) << after;
            for (const Picture::Record& record : after.records)
                EXPECT_FALSE(record.markedForAdding || record.markedForRemoval) << "#" << record.id;
            expectUsable(scene);
        });
    EXPECT_GT(tried, 0u);
}

TEST(WorldAllocationFailure, AFailedAddSystemLeavesNoSystemBehind)
{
    for (std::size_t n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
        TestState state;
        World& world = state.world;
        world.addSystem<TransformSystem>();
        bool threw = false;
        bool reached = false;
        {
            const AllocationFailure failure(n);
            try {
                world.addSystem<SpecializationSystem>();
            } catch (const std::bad_alloc&) {
                threw = true;
            }
            reached = failure.failed();
        }
        if (!reached) {
            EXPECT_GT(n, 1u) << "adding a system allocates, so some allocation failed";
            break;
        }
        ASSERT_TRUE(threw);
        EXPECT_EQ(world.getSystem<SpecializationSystem>(), nullptr);

        // Added on a second try, it is the one and only behaviour system.
        SpecializationSystem& behaviours = world.addSystem<SpecializationSystem>();
        EXPECT_EQ(world.getSystem<SpecializationSystem>(), &behaviours);
        const EntityID id = world.createEntity();
        world.attachComponent<TransformComponent>(id);
        world.attachComponent<SpecializationComponent>(id).setSpecialization(std::make_unique<Walker>());
        Entity& entity = world.registerEntity(id);
        world.update(step);
        EXPECT_TRUE(behaviours.contains(entity));
        EXPECT_TRUE(
            KorvexTest::present(world.getSystem<TransformSystem>(), "the transform system").contains(entity));
    }
}

} // namespace
