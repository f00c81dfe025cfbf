#include <Korvex/Engine.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Korvex::Engine;

// Counts its updates and runs a hook in each; logs its destruction.
class CountingState : public Korvex::State {
  public:
    CountingState(Engine* runner, std::vector<std::string>* log = nullptr, std::string stateName = "S")
        : State(runner), journal(log), name(std::move(stateName))
    {
    }
    ~CountingState() override
    {
        if (journal)
            journal->push_back(name + ".destroyed");
    }
    void preUpdate() override {}
    void update(sf::Time dt) override
    {
        ++updates;
        if (journal)
            journal->push_back(name + ".update");
        if (onUpdate)
            onUpdate();
        State::update(dt);
    }
    void draw(float, sf::RenderTarget&) override {}
    std::string getName() override { return name; }

    int updates = 0;
    std::vector<std::string>* journal;
    std::string name;
    std::function<void()> onUpdate;
};

// The steps `frames` frames of one time step each run at a speed.
std::uint32_t stepsAt(std::uint32_t numerator, std::uint32_t denominator, int frames, sf::Time elapsed = {})
{
    Engine engine({8, 8}, "test", 1.0f, 60, true);
    engine.pushState<CountingState>();
    engine.setSpeed(numerator, denominator);
    for (int i = 0; i < frames; ++i)
        engine.advance(elapsed == sf::Time::Zero ? engine.getTimeStep() : elapsed);
    return engine.getStepCount();
}

TEST(EngineSpeed, AFrameRunsTheStepsOfItsRealTimeTimesTheSpeed)
{
    struct Case {
        std::uint32_t numerator, denominator;
        int frames;
        std::uint32_t steps;
    };
    const Case cases[] = {
        {1, 1, 8, 8}, {2, 1, 8, 16}, {64, 1, 3, 192}, {1, 2, 8, 4}, {1, 8, 16, 2}, {1, 8, 7, 0}, {1, 2, 3, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stepsAt(c.numerator, c.denominator, c.frames), c.steps)
            << c.numerator << "/" << c.denominator << " over " << c.frames << " frames";
}

TEST(EngineSpeed, TheClampAppliesToRealTimeBeforeTheSpeed)
{
    // 250 ms of real time at 64x is 16 s of game time: 960 steps.
    EXPECT_EQ(stepsAt(64, 1, 1, sf::seconds(1.0f)), 960u);
    EXPECT_THROW(stepsAt(0, 1, 1), std::invalid_argument);
    EXPECT_THROW(stepsAt(1, 0, 1), std::invalid_argument);
}

TEST(EngineSpeed, ASpeedChangedInsideAStepRescalesWhatTheFrameStillOwes)
{
    Engine engine({8, 8}, "test", 1.0f, 60, true);
    CountingState* state = engine.pushState<CountingState>();
    engine.advance(sf::Time::Zero);
    engine.setSpeed(64, 1);
    // At the first step of a 64-step frame the speed falls to 1x: the 64
    // steps owed (the one running included) are one step at 1x, so the
    // frame ends there.
    state->onUpdate = [&engine] { engine.setSpeed(1, 1); };
    const std::uint32_t before = engine.getStepCount();
    engine.advance(engine.getTimeStep());
    EXPECT_EQ(engine.getStepCount() - before, 1u);
    EXPECT_EQ(engine.getAccumulator(), sf::Time::Zero);
}

TEST(EngineSpeed, PausedFramesRunOnlyTheQueuedSingleSteps)
{
    Engine engine({8, 8}, "test", 1.0f, 60, true);
    CountingState* state = engine.pushState<CountingState>();
    engine.advance(sf::microseconds(5000));
    const sf::Time owed = engine.getAccumulator();
    const int afterStart = state->updates;

    engine.setPaused(true);
    engine.advance(sf::seconds(0.2f));
    EXPECT_EQ(state->updates, afterStart) << "a paused frame runs no step";
    engine.queueSingleStep();
    engine.queueSingleStep();
    engine.advance(sf::seconds(0.2f));
    engine.advance(sf::seconds(0.2f));
    engine.advance(sf::seconds(0.2f));
    EXPECT_EQ(state->updates, afterStart + 2) << "one queued step per frame";
    EXPECT_EQ(engine.getAccumulator(), owed) << "single steps consume no real time";

    // Paused inside a step, the frame stops there.
    engine.setPaused(false);
    state->onUpdate = [&engine] { engine.setPaused(true); };
    engine.advance(sf::seconds(0.1f));
    EXPECT_EQ(state->updates, afterStart + 3);
    // The five steps that frame still owed are not drawn ahead of the
    // latest step, nor run at once on resuming.
    EXPECT_LT(engine.getAccumulator(), engine.getTimeStep());
    engine.setPaused(false);
    state->onUpdate = nullptr;
    engine.advance(sf::Time::Zero);
    EXPECT_EQ(state->updates, afterStart + 3);
}

TEST(EngineSpeed, ResetStatesRebuildsBetweenFramesAndRefusesInsideOne)
{
    std::vector<std::string> journal;
    Engine engine({8, 8}, "test", 1.0f, 60, true);
    Korvex::InputManager& input = engine.getInputManager();
    input.bind(0, 0, [] { return true; });
    CountingState* first = engine.pushState<CountingState>();
    first->journal = &journal;
    first->name = "A";
    bool refused = false;
    first->onUpdate = [&] {
        try {
            engine.resetStates();
        } catch (const std::logic_error&) {
            refused = true;
        }
    };
    engine.advance(engine.getTimeStep());
    EXPECT_TRUE(refused) << "a reset inside a step must be refused: the state is still running";
    first->onUpdate = nullptr;

    std::stringstream stream;
    input.startRecording(stream, false);
    engine.resetStates();
    EXPECT_FALSE(input.isRecording());
    EXPECT_TRUE(input.boundInputs().empty());
    ASSERT_EQ(journal.back(), "A.destroyed");
    EXPECT_THROW(engine.topState(), std::runtime_error);

    // The same input binds again, and the next frame starts the new state
    // as the first tick does: one update before its first step.
    input.bind(0, 0, [] { return true; });
    CountingState* second = engine.pushState<CountingState>();
    second->journal = &journal;
    second->name = "B";
    const std::uint32_t before = engine.getStepCount();
    engine.advance(engine.getTimeStep());
    EXPECT_EQ(second->updates, 2);
    EXPECT_EQ(engine.getStepCount() - before, 1u);
}

// Records the order in which the engine calls its companion.
class Recorder : public Engine::FrameCompanion {
  public:
    void beforeSteps(Engine&) override { calls.push_back("before"); }
    void afterStep(Engine&) override { calls.push_back("step"); }
    void drawOver(Engine&, sf::RenderTarget&) override { calls.push_back("draw"); }
    std::vector<std::string> calls;
};

TEST(EngineSpeed, TheCompanionSeesEachFrameBeforeItsStepsAndEachStep)
{
    Engine engine({8, 8}, "test", 1.0f, 60, true);
    engine.pushState<CountingState>();
    Recorder recorder;
    engine.addCompanion(&recorder);
    engine.advance(engine.getTimeStep() * 2ll);
    engine.simulateStep(false);
    engine.removeCompanion(&recorder);
    engine.advance(engine.getTimeStep());
    // Headless: nothing is drawn, so nothing is drawn over.
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"before", "step", "step", "step"}));
}

} // namespace
