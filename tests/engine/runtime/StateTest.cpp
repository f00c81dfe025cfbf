/*
 * Drives a state's task list through addTask() and update() alone, with no engine or window. Each
 * task records its calls in locals captured by reference, and its return value decides its future:
 * true removes it, false keeps it for the next update. The cases cover order, step time, tasks
 * added during a pass, and passes that end in an exception.
 */
#include <Korvex/State.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

class PlainState : public Korvex::State {
  public:
    // A null engine is enough here, since the tests only add tasks and update.
    PlainState() : State(nullptr) {}
    void preUpdate() override {}
    void draw(float, sf::RenderTarget&) override {}
    std::string getName() override { return "PlainState"; }
};

} // namespace

TEST(State, FinishedTasksLeaveAndTheRestKeepTheirOrder)
{
    PlainState state;
    std::vector<std::string> calls;
    state.addTask([&](sf::Time) {
        calls.push_back("first");
        return false;
    });
    state.addTask([&](sf::Time) {
        calls.push_back("middle");
        return true;
    });
    // Sits behind the task that finishes, so a removal that skipped or reordered its neighbour
    // would show.
    state.addTask([&](sf::Time) {
        calls.push_back("last");
        return false;
    });

    state.update(sf::milliseconds(16));
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "middle", "last"})) << "every task runs once";

    calls.clear();
    state.update(sf::milliseconds(16));
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "last"})) << "the finished task is gone";
}

TEST(State, TasksGetTheStepTimeAndRunUntilTheyFinish)
{
    PlainState state;
    std::vector<sf::Int64> seen;
    state.addTask([&](sf::Time dt) {
        seen.push_back(dt.asMicroseconds());
        // The size is read after the push: calls one and two return false, the third returns true,
        // and the last two of the five updates must add nothing.
        return seen.size() == 3;
    });
    for (int i = 0; i < 5; ++i)
        state.update(sf::microseconds(16666));
    EXPECT_EQ(seen, (std::vector<sf::Int64>{16666, 16666, 16666}));
}

TEST(State, TaskAddedByATaskFirstRunsInTheNextUpdate)
{
    PlainState state;
    std::vector<std::string> calls;
    // Many additions from inside the pass force the task list to grow while
    // a task is running; that must not disturb the running task.
    state.addTask([&](sf::Time) {
        calls.push_back("spawner");
        for (int i = 0; i < 64; ++i)
            state.addTask([&calls, i](sf::Time) {
                // `i` is captured by value because the loop is over by the time this runs.
                calls.push_back("spawned" + std::to_string(i));
                return true;
            });
        return true;
    });
    state.addTask([&](sf::Time) {
        calls.push_back("neighbour");
        return false;
    });

    state.update(sf::Time::Zero);
    EXPECT_EQ(calls, (std::vector<std::string>{"spawner", "neighbour"}));

    calls.clear();
    state.update(sf::Time::Zero);
    // The neighbour plus 64 spawned tasks; the spawner finished in the first pass.
    ASSERT_EQ(calls.size(), 65u);
    EXPECT_EQ(calls.front(), "neighbour");
    EXPECT_EQ(calls[1], "spawned0");
    EXPECT_EQ(calls.back(), "spawned63");

    calls.clear();
    state.update(sf::Time::Zero);
    EXPECT_EQ(calls, (std::vector<std::string>{"neighbour"}));
}

TEST(State, EmptyTaskThrowsBadFunctionCall)
{
    PlainState state;
    // An empty task is accepted here and fails only when the pass calls it.
    state.addTask(Korvex::State::Task{});
    EXPECT_THROW(state.update(sf::Time::Zero), std::bad_function_call);
}

TEST(State, TaskAddedAfterAFailedPassRunsNormally)
{
    PlainState state;
    bool throwOnce = true;
    state.addTask([&](sf::Time) -> bool {
        if (throwOnce) {
            // Cleared before the throw, so a second call would finish normally.
            throwOnce = false;
            throw std::runtime_error("task failed");
        }
        return true;
    });
    EXPECT_THROW(state.update(sf::Time::Zero), std::runtime_error);
    int runs = 0;
    state.addTask([&](sf::Time) {
        ++runs;
        return true;
    });
    state.update(sf::Time::Zero);
    EXPECT_EQ(runs, 1) << "a pass that threw must not leave the state deferring new tasks";
}
