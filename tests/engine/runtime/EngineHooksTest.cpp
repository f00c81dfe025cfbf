/*
 * Pins the order in which the engine calls its step observers and frame companions, and what
 * happens when these change the engine while it is calling them. Each hook appends a line to one
 * shared log, and a test steps the engine and compares the whole log, so a missing, extra or
 * misplaced call shows. simulateStep runs a single step, while advance takes an amount of time and
 * also calls the companions before the steps.
 */
#include <Korvex/Engine.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Korvex::Engine;

// Its overrides do nothing, so the log holds only what the hooks write.
class IdleState : public Korvex::State {
  public:
    explicit IdleState(Engine* runner) : State(runner) {}
    void preUpdate() override {}
    void draw(float, sf::RenderTarget&) override {}
    std::string getName() override { return "Idle"; }
};

// A headless engine with a state to step, and a log the hooks write to.
class EngineHooks : public ::testing::Test {
  protected:
    EngineHooks() { engine.pushState<IdleState>(); }

    Engine::StepObserver logging(const std::string& name)
    {
        // The name is copied into the observer, which outlives this call. The step count is read
        // when the observer runs and already includes the step just made, so the first step logs
        // "a1".
        return [this, name](Engine& observed) {
            calls.push_back(name + std::to_string(observed.getStepCount()));
        };
    }

    Engine engine{{8, 8}, "test", 1.0f, 60, true};
    std::vector<std::string> calls;
};

// Logs the hooks the engine calls on it, under its name.
class NamedCompanion : public Engine::FrameCompanion {
  public:
    NamedCompanion(std::string companionName, std::vector<std::string>& log)
        : name(std::move(companionName)), calls(log)
    {
    }
    void beforeSteps(Engine&) override { calls.push_back(name + ".before"); }
    void afterStep(Engine&) override { calls.push_back(name + ".step"); }

  private:
    std::string name;
    // Refers to the fixture's log, so a companion must not be called once the fixture is gone.
    std::vector<std::string>& calls;
};

TEST_F(EngineHooks, StepObserversAreAllCalledInTheOrderAddedUntilEachIsRemoved)
{
    const Engine::StepObserverId a = engine.addStepObserver(logging("a"));
    const Engine::StepObserverId b = engine.addStepObserver(logging("b"));
    EXPECT_NE(a, b);
    engine.simulateStep();
    EXPECT_TRUE(engine.removeStepObserver(a));
    engine.simulateStep();
    EXPECT_FALSE(engine.removeStepObserver(a)) << "removed twice";
    EXPECT_TRUE(engine.removeStepObserver(b));
    engine.simulateStep();
    EXPECT_EQ(calls, (std::vector<std::string>{"a1", "b1", "b2"}));
}

TEST_F(EngineHooks, CompanionsAreAllCalledInTheOrderAddedUntilEachIsRemoved)
{
    NamedCompanion first("first", calls);
    NamedCompanion second("second", calls);
    engine.addCompanion(&first);
    engine.addCompanion(&second);
    // A null companion is ignored: the log expected below has no trace of it.
    engine.addCompanion(nullptr);
    engine.addStepObserver(logging("observer"));
    // One time step's worth of time makes exactly one step. The observer was added last, yet it
    // logs before the companions' afterStep.
    engine.advance(engine.getTimeStep());
    EXPECT_TRUE(engine.removeCompanion(&first));
    EXPECT_FALSE(engine.removeCompanion(&first));
    engine.advance(engine.getTimeStep());
    EXPECT_EQ(calls, (std::vector<std::string>{"first.before", "second.before", "observer1", "first.step",
                                               "second.step", "second.before", "observer2", "second.step"}));
}

// An observer removed during a round is not called again, even later in that
// round; one added during a round waits for the next.
TEST_F(EngineHooks, ObserversMayAddAndRemoveObserversWhileTheyAreCalled)
{
    // Declared ahead because the observer captures both ids by reference, and they get their
    // values only once addStepObserver has returned.
    Engine::StepObserverId self = 0;
    Engine::StepObserverId later = 0;
    self = engine.addStepObserver([&](Engine& observed) {
        calls.push_back("self" + std::to_string(observed.getStepCount()));
        // The observer goes on using its captures after this line, so the engine must keep a
        // removed observer alive until its call returns.
        EXPECT_TRUE(observed.removeStepObserver(self));
        EXPECT_TRUE(observed.removeStepObserver(later));
        observed.addStepObserver(logging("added"));
    });
    later = engine.addStepObserver(logging("later"));
    engine.addStepObserver(logging("last"));
    engine.simulateStep();
    engine.simulateStep();
    EXPECT_EQ(calls, (std::vector<std::string>{"self1", "last1", "last2", "added2"}));
}

// An observer that steps the engine itself starts a round inside a round: the
// outer round goes on after the inner one, and a removal in the inner round
// holds in the outer.
TEST_F(EngineHooks, AnObserverMayStepTheEngineItObserves)
{
    Engine::StepObserverId stepper = 0;
    stepper = engine.addStepObserver([&](Engine& observed) {
        calls.push_back("stepper" + std::to_string(observed.getStepCount()));
        // Steps again only on the first step, or the rounds would nest without end. The inner
        // round logs "stepper2" and "after2"; the outer one then reaches "after", which reads the
        // count as 2 once more, hence "after2" twice.
        if (observed.getStepCount() == 1)
            observed.simulateStep();
        else
            observed.removeStepObserver(stepper);
    });
    engine.addStepObserver(logging("after"));
    engine.simulateStep();
    engine.simulateStep();
    EXPECT_EQ(calls, (std::vector<std::string>{"stepper1", "stepper2", "after2", "after2", "after3"}));
}

TEST_F(EngineHooks, ACompanionThatRemovesItselfIsNotCalledAgain)
{
    class Leaving : public Engine::FrameCompanion {
      public:
        explicit Leaving(std::vector<std::string>& log) : calls(log) {}
        void afterStep(Engine& engine) override
        {
            calls.push_back("leaving");
            // Removed in the middle of the round, and the companion behind it must still get its
            // call in that same step.
            engine.removeCompanion(this);
        }

      private:
        std::vector<std::string>& calls;
    };
    Leaving leaving(calls);
    NamedCompanion staying("staying", calls);
    engine.addCompanion(&leaving);
    engine.addCompanion(&staying);
    // No "staying.before" is expected in the log, because stepping directly does not call
    // beforeSteps.
    engine.simulateStep();
    engine.simulateStep();
    EXPECT_EQ(calls, (std::vector<std::string>{"leaving", "staying.step", "staying.step"}));
}

} // namespace
