/*
 * Checks that a world state passes the engine's calls on to the world it owns and runs its tasks
 * after the world's update. Systems and components write to callLog, which a ScopedLog points at a
 * vector of the test, so the tests can compare the sequence of events.
 */
#include <Korvex/SetSystem.hpp>
#include <Korvex/WorldState.hpp>

#include "WorldTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Korvex::Component;
using Korvex::Entity;
using Korvex::EntityID;

using KorvexTest::NullTarget;
using KorvexTest::ScopedLog;
using KorvexTest::TestState;

namespace {

std::vector<std::string>* callLog = nullptr;

class HookSystem : public Korvex::SetSystem {
  public:
    explicit HookSystem(Korvex::World& owner) : SetSystem(owner) {}
    void update(sf::Time dt) override { callLog->push_back("update " + std::to_string(dt.asMicroseconds())); }
    void preUpdate() override { callLog->push_back("preUpdate"); }
    void draw(float alpha, sf::RenderTarget&) override
    {
        callLog->push_back("draw " + std::to_string(alpha));
    }
    bool wantsEntity(Entity&) override { return false; }
};

struct Tracked : Component {
    ~Tracked() override
    {
        // With no log set there is nowhere to write, so the destructor stays silent.
        if (callLog != nullptr)
            callLog->push_back("component destroyed");
    }
};

} // namespace

TEST(WorldState, OwnsAWorldThatKnowsItsState)
{
    TestState state;
    EXPECT_EQ(state.getName(), "WorldState");
    EXPECT_EQ(&state.world.getState(), &state);
    EXPECT_EQ(state.getEngine(), nullptr);
}

TEST(WorldState, ForwardsTheEnginesCallsToTheWorld)
{
    std::vector<std::string> calls;
    {
        // Declared before state, so state is destroyed first, while the log is still in place.
        const ScopedLog logging(callLog, calls);
        TestState state;
        state.world.addSystem<HookSystem>();
        NullTarget target;
        state.preUpdate();
        state.update(sf::microseconds(16666));
        state.draw(0.25f, target);
        // The text for alpha is built with to_string like the hook's own, so the two agree digit
        // for digit.
        EXPECT_EQ(calls,
                  (std::vector<std::string>{"preUpdate", "update 16666", "draw " + std::to_string(0.25f)}));
    }
}

TEST(WorldState, TasksRunAfterTheWorldHasFinishedTheStep)
{
    std::vector<std::string> calls;
    {
        const ScopedLog logging(callLog, calls);
        TestState state;
        const EntityID id = state.world.createEntity();
        state.world.attachComponent<Tracked>(id);
        // Only queues the entity; its component dies during the first update below, and the task
        // must find that already done.
        state.world.destroyEntity(id);
        int runs = 0;
        state.addTask([&](sf::Time) {
            ++runs;
            calls.push_back(state.world.getEntities().empty() ? "task sees an empty world"
                                                              : "task sees the entity");
            // Returning false keeps the task for the next update, so two updates give two runs.
            return false;
        });

        state.update(sf::microseconds(16666));
        state.update(sf::microseconds(16666));
        EXPECT_EQ(runs, 2) << "an empty world does not keep the tasks from running";
        EXPECT_EQ(calls, (std::vector<std::string>{"component destroyed", "task sees an empty world",
                                                   "task sees an empty world"}));
    }
}
