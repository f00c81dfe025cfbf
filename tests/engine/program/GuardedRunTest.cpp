#include "support/LogCapture.hpp"
#include "support/NoDisplay.hpp"

#include <Korvex/Engine.hpp>
#include <Korvex/GuardedRun.hpp>
#include <Korvex/State.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

namespace {

// A state whose one task is empty: its first update throws
// std::bad_function_call, as any update that reaches such a task does.
class EmptyTaskState : public Korvex::State {
  public:
    explicit EmptyTaskState(Korvex::Engine* runner) : State(runner) { addTask(Task()); }
    void preUpdate() override {}
    void draw(float, sf::RenderTarget&) override {}
    std::string getName() override { return "EmptyTaskState"; }
};

// Without a display the notice writes its caption and text to the standard
// error and returns instead of waiting for a click; FATAL messages are written
// without ending the test, as the program's logging set-up has it.
class GuardedRun : public ::testing::Test {
  protected:
    void SetUp() override { el::Loggers::addFlag(el::LoggingFlag::DisableApplicationAbortOnFatalLog); }
    void TearDown() override { el::Loggers::removeFlag(el::LoggingFlag::DisableApplicationAbortOnFatalLog); }

    KorvexTest::NoDisplay noDisplay;
};

} // namespace

TEST_F(GuardedRun, EveryErrorIsLoggedShownAndEndsWithStatusOne)
{
    struct Case {
        const char* name;
        std::function<void()> body;
        std::string report;
    };
    const Case cases[] = {
        {"a runtime error from the engine",
         [] {
             Korvex::Engine engine({64, 48}, "guarded", 1.0f, 60, true);
             engine.tick();
         },
         "No State left in the stack!"},
        {"an empty task",
         [] {
             Korvex::Engine engine({64, 48}, "guarded", 1.0f, 60, true);
             engine.pushState<EmptyTaskState>();
             engine.tick();
         },
         std::bad_function_call().what()},
        {"no memory", [] { throw std::bad_alloc(); }, std::bad_alloc().what()},
        {"an index out of range", [] { throw std::out_of_range("input 9 of 3"); }, "input 9 of 3"},
        {"not a std::exception", [] { throw 42; }, "Unknown error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KorvexTest::LogCapture capture;
        testing::internal::CaptureStderr();
        const int status = Korvex::runGuarded(c.body);
        const std::string error = testing::internal::GetCapturedStderr();

        EXPECT_EQ(status, 1);
        EXPECT_EQ(capture.messages(el::Level::Fatal), std::vector<std::string>{c.report});
        EXPECT_EQ(capture.lines().back().message, c.report)
            << "reported last, after what the body owned has been destroyed";
        EXPECT_NE(error.find("Error! " + c.report + "\n"), std::string::npos)
            << "the notice showed: " << error;
    }
}

TEST_F(GuardedRun, ABodyThatReturnsReportsNothing)
{
    KorvexTest::LogCapture capture;
    testing::internal::CaptureStderr();
    bool ran = false;
    const int status = Korvex::runGuarded([&ran] { ran = true; });
    const std::string error = testing::internal::GetCapturedStderr();

    EXPECT_TRUE(ran);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(capture.messages(el::Level::Fatal).empty());
    EXPECT_EQ(error.find("Error!"), std::string::npos) << error;
}
