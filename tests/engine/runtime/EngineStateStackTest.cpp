// The engine's stack of states: pushes queued and applied at the start of a
// step, in order, what a failed push leaves, and the order states go in.

#include "EngineTestSupport.hpp"
#include "support/Errors.hpp"
#include "support/LogCapture.hpp"

#include <Korvex/Engine.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using Korvex::Engine;
using KorvexTest::BoundJournal;
using KorvexTest::currentJournal;
using KorvexTest::HeadlessEngine;
using KorvexTest::JournalState;
using KorvexTest::StateA;
using KorvexTest::StateB;
using KorvexTest::StateC;

namespace {

// A hook that throws the first time it runs and does nothing after.
std::function<void()> throwOnce(const std::string& message)
{
    return [message, thrown = false]() mutable {
        if (!thrown) {
            // Set before throwing, since nothing after the throw runs. The flag lives in the
            // closure, which is why the lambda is mutable.
            thrown = true;
            throw std::runtime_error(message);
        }
    };
}

} // namespace

TEST_F(HeadlessEngine, PushStateHandsFurtherArgumentsToTheStatesConstructor)
{
    // The state is constructed at once and its pointer returned, while the change to the stack
    // waits in a queue until applyStackOperations().
    JournalState* pushed = engine.pushState<JournalState>(journal, "D");
    EXPECT_TRUE(journal.empty()) << "constructed, not yet pushed";
    EXPECT_EQ(&engine.applyStackOperations(), pushed);
    EXPECT_EQ(journal, (std::vector<std::string>{"D.activate"}));
    EXPECT_EQ(&pushed->journal, &journal) << "the reference reached the constructor, not a copy";
}

TEST_F(HeadlessEngine, PushDuringAStepTakesEffectAtTheNextStep)
{
    auto* a = engine.pushState<StateA>();
    // Gets the activation and the initial update out of the way, so the hook set below first fires
    // inside a real step.
    engine.advance(sf::Time::Zero);
    bool pushed = false;
    a->onUpdate = [&] {
        if (!pushed) {
            pushed = true;
            engine.pushState<StateB>();
        }
    };
    journal.clear();
    engine.advance(engine.getTimeStep());
    EXPECT_EQ(journal, (std::vector<std::string>{"A.preUpdate", "A.update"}))
        << "the push waits for the next step";

    journal.clear();
    engine.advance(engine.getTimeStep());
    // A step calls preUpdate, then applies the queue, then calls update. A therefore gets the
    // first call of this step and B the last, with the switch in between.
    EXPECT_EQ(journal, (std::vector<std::string>{"A.preUpdate", "A.deactivate", "B.activate", "B.update"}))
        << "preUpdate goes to the old top, update to the new one";
    EXPECT_EQ(engine.topState().getName(), "B");
}

TEST_F(HeadlessEngine, EmptyStackIsReported)
{
    try {
        // Even a tick of no time throws, because the first tick needs a state for its initial
        // update.
        engine.advance(sf::Time::Zero);
        FAIL() << "a tick without any state must throw";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "No State left in the stack!");
    }
    EXPECT_THROW(engine.topState(), std::runtime_error);
    EXPECT_THROW(engine.step(), std::runtime_error);
}

TEST_F(HeadlessEngine, PushesLogAndCallInStackOrder)
{
    KorvexTest::LogCapture capture;
    engine.pushState<StateA>();
    engine.applyStackOperations();
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{"Pushing A", "Activating A"}));
    EXPECT_EQ(capture.messages(el::Level::Info), (std::vector<std::string>{"Pushing A"}));
    EXPECT_EQ(capture.messages(el::Level::Trace), (std::vector<std::string>{"Activating A"}));

    capture.clear();
    journal.clear();
    engine.pushState<StateB>();
    engine.pushState<StateC>();
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(engine.applyStackOperations().getName(), "C") << "the last queued push ends on top";
    // Each push is carried out in full before the next: B is activated and deactivated again
    // although C was already queued behind it.
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{"Deactivating A", "Pushing B", "Activating B",
                                                            "Deactivating B", "Pushing C", "Activating C"}));
    EXPECT_EQ(journal,
              (std::vector<std::string>{"A.deactivate", "B.activate", "B.deactivate", "C.activate"}));
}

TEST_F(HeadlessEngine, PushQueuedByActivateAppliesInTheSameCall)
{
    // Queues a push while the queue is being worked off. The call goes on until nothing is left,
    // so the top it returns is B, not Chaining.
    class Chaining : public JournalState {
      public:
        explicit Chaining(Korvex::Engine* runner) : JournalState(runner, *currentJournal, "Chaining") {}
        void activate() override
        {
            JournalState::activate();
            engine->pushState<StateB>();
        }
    };
    engine.pushState<Chaining>();
    EXPECT_EQ(engine.applyStackOperations().getName(), "B");
}

TEST_F(HeadlessEngine, AFailedPushLeavesTheQueueAndLaterStepsWork)
{
    struct Case {
        const char* name;
        // Selects which hook gets throwOnce. The hook fails a single time, so A's second
        // deactivate() in the next tick goes through.
        bool oldTopFails; // A's deactivate() throws, else B's activate()
        std::vector<std::string> failedStep;
        std::string topAfterFailure;
        // Two steps' worth of calls: the failed step's time was not consumed, and the next tick
        // adds one more time step. C is pushed in the first, so the second is C's alone.
        std::vector<std::string> nextTick;
    };
    const Case cases[] = {
        {"the new state's activate() throws: it stays on top, as pushed",
         false,
         {"A.preUpdate", "A.deactivate", "B.activate"},
         "B",
         {"B.preUpdate", "B.deactivate", "C.activate", "C.update", "C.preUpdate", "C.update"}},
        {"the old top's deactivate() throws: the new state goes with its push",
         true,
         {"A.preUpdate", "A.deactivate", "B.destroyed"},
         "A",
         {"A.preUpdate", "A.deactivate", "C.activate", "C.update", "C.preUpdate", "C.update"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        journal.clear();
        // Each case needs its own engine, since a failure leaves a changed stack. It is destroyed
        // before the fixture's journal, into which its states write their last entries.
        Engine fresh({800, 600}, "test", 1.0f, 60, true);
        auto* a = fresh.pushState<StateA>();
        fresh.advance(sf::Time::Zero);
        // When A's deactivate() throws, B is destroyed along with its push, so this pointer must
        // not be used after the failing step.
        auto* b = fresh.pushState<StateB>();
        // Queued behind the push that fails, to show that the failure neither drops nor runs the
        // operations after it.
        fresh.pushState<StateC>();
        (c.oldTopFails ? a->onDeactivate : b->onActivate) = throwOnce("push failed");

        journal.clear();
        EXPECT_EQ(KorvexTest::messageOf([&] { fresh.advance(fresh.getTimeStep()); }), "push failed");
        EXPECT_EQ(journal, c.failedStep) << "the exception passes out; C's push waits";
        EXPECT_EQ(fresh.topState().getName(), c.topAfterFailure);

        journal.clear();
        fresh.advance(fresh.getTimeStep()); // the failed step's time is still due
        EXPECT_EQ(journal, c.nextTick) << "the failed push is not run again; C's push applies";
        EXPECT_EQ(fresh.topState().getName(), "C");
    }
}

TEST_F(HeadlessEngine, AFirstTickWhoseActivateFailedCanBeRetried)
{
    auto* a = engine.pushState<StateA>();
    a->onActivate = throwOnce("activate failed");
    EXPECT_EQ(KorvexTest::messageOf([&] { engine.advance(sf::Time::Zero); }), "activate failed");

    journal.clear();
    engine.advance(sf::Time::Zero);
    // A was already on the stack when its activate() threw, so the retry has no push left to
    // apply. The initial update was never reached and is still due.
    EXPECT_EQ(journal, (std::vector<std::string>{"A.update"}))
        << "the initial update, without a second activate";
    engine.advance(engine.getTimeStep());
    // Neither the failed tick nor the retry counted as a step, so this is the first.
    EXPECT_EQ(engine.getStepCount(), 1u);
}

TEST(Engine, DestroysQueuedStatesThenTheStackTopDown)
{
    std::vector<std::string> journal;
    // The states look up the bound journal in their constructors, so it must be bound before the
    // first push. The journal itself is declared outside the inner block to outlive the engine.
    const BoundJournal bound(journal);
    {
        Engine engine({800, 600}, "test", 1.0f, 60, true);
        engine.pushState<StateA>();
        engine.pushState<StateB>();
        engine.applyStackOperations();
        engine.pushState<StateC>(); // never executed
        // Drops the activation entries, leaving only what the destructor causes.
        journal.clear();
    }
    EXPECT_EQ(journal, (std::vector<std::string>{"C.destroyed", "B.destroyed", "A.destroyed"}))
        << "no deactivate on shutdown; queued states first, then the stack from the top";
}
