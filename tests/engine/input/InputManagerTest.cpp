/*
 * Exercises the path from a bound reader to a query: bind() registers a reader under an id and a
 * mode, update() polls the readers, and getInput() and getInputDelta() answer from the last poll
 * for the current mode. Each test builds its own manager without a window, so most switch the
 * focus requirement off first; otherwise the queries would read 0 and make no lookup. Error texts
 * are compared through messageOf(), which gives "(nothing thrown)" when the call succeeds.
 */
#include "InputManagerTestHelpers.hpp"

#include <Korvex/InputManager.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

using Korvex::InputManager;
using KorvexTest::messageOf;

TEST(InputManager, BindingATakenIdFailsAndKeepsTheFirstReader)
{
    InputManager manager;
    manager.setRequireFocus(false);
    manager.bind(0, 0, [] { return true; });

    EXPECT_EQ(messageOf([&] { manager.bind(0, 0, [] { return false; }); }),
              "Input id 0 in mode 0 is already bound");
    manager.bind(200, 17, [] { return static_cast<signed char>(-1); });
    EXPECT_EQ(messageOf([&] { manager.bind(200, 17, [] { return true; }); }),
              "Input id 200 in mode 17 is already bound")
        << "ids and modes are written as unsigned decimal numbers";

    // The same id in another mode is a different input.
    manager.bind(0, 1, [] { return false; });

    // Needed before the queries, since a binding reads 0 until it has been polled. The first
    // reader gives true and the refused one false, so a 1 shows which of them was kept.
    manager.update();
    EXPECT_EQ(manager.getInput(0), 1) << "the first binding stays in force";
    manager.setMode(1);
    EXPECT_EQ(manager.getInput(0), 0) << "queries read the current mode";
    manager.setMode(17);
    EXPECT_EQ(manager.getInput(200), -1);
}

TEST(InputManager, LookupErrorsNameTheMissingModeOrId)
{
    InputManager manager;
    manager.setRequireFocus(false);
    // Binds ids 0 to 2 in mode 0 only. Ids 7 and 255 are then missing ids in a known mode, while
    // modes 3 and 255 have no bindings at all and give the other message.
    for (Korvex::InputId id = 0; id < 3; ++id)
        manager.bind(id, 0, [] { return false; });

    EXPECT_EQ(messageOf([&] { manager.getInput(7); }), "No source bound to id 7 in input mode 0");
    EXPECT_EQ(messageOf([&] { manager.getInputDelta(7); }), "No source bound to id 7 in input mode 0");
    EXPECT_EQ(messageOf([&] { manager.getSource(255, 0); }), "No source bound to id 255 in input mode 0");

    // Id 0 is bound in mode 0, yet the query fails on the mode first. getSource() takes its mode
    // as an argument, so it names mode 255 although the current mode is 3.
    manager.setMode(3);
    EXPECT_EQ(messageOf([&] { manager.getInput(0); }), "No bindings for input mode 3");
    EXPECT_EQ(messageOf([&] { manager.getInputDelta(0); }), "No bindings for input mode 3");
    EXPECT_EQ(messageOf([&] { manager.getSource(1, 255); }), "No bindings for input mode 255");
}

// An axis counts by its sign only: 1, 5 and 127 all become 127, and -1 and -128 both become -127,
// which keeps the two directions equally large. getSource() shows this stored value, getInput()
// just its sign.
TEST(InputManager, ReadersMapToFullScaleValues)
{
    struct Case {
        const char* what;
        std::function<void(InputManager&)> bind;
        std::int8_t value;
        std::int8_t sign;
    };
    const Case cases[] = {
        {"axis 5", [](InputManager& m) { m.bind(0, 0, [] { return static_cast<signed char>(5); }); }, 127, 1},
        {"axis 1", [](InputManager& m) { m.bind(0, 0, [] { return static_cast<signed char>(1); }); }, 127, 1},
        {"axis 127", [](InputManager& m) { m.bind(0, 0, [] { return static_cast<signed char>(127); }); }, 127,
         1},
        {"axis 0", [](InputManager& m) { m.bind(0, 0, [] { return static_cast<signed char>(0); }); }, 0, 0},
        {"axis -1", [](InputManager& m) { m.bind(0, 0, [] { return static_cast<signed char>(-1); }); }, -127,
         -1},
        {"axis -128", [](InputManager& m) { m.bind(0, 0, [] { return static_cast<signed char>(-128); }); },
         -127, -1},
        {"button true", [](InputManager& m) { m.bind(0, 0, [] { return true; }); }, 127, 1},
        {"button false", [](InputManager& m) { m.bind(0, 0, [] { return false; }); }, 0, 0},
        {"std::function axis",
         [](InputManager& m) {
             // A reader already wrapped in std::function has to be taken as an axis just like a
             // bare lambda: -3 gives -127, where a button would give 127.
             m.bind(0, 0, std::function<signed char()>([] { return static_cast<signed char>(-3); }));
         },
         -127, -1},
    };
    for (const Case& c : cases) {
        // A new manager for each case, because all of them bind id 0 in mode 0 and a second
        // binding of it would throw.
        InputManager manager;
        manager.setRequireFocus(false);
        c.bind(manager);
        manager.update();
        EXPECT_EQ(manager.getSource(0, 0).value, c.value) << c.what;
        EXPECT_EQ(manager.getInput(0), c.sign) << c.what;
    }
}

TEST(InputManager, ANewBindingReadsZeroUntilTheNextUpdate)
{
    InputManager manager;
    manager.setRequireFocus(false);
    int calls = 0;
    manager.bind(4, 2, [&] {
        ++calls;
        return true;
    });
    manager.setMode(2);

    EXPECT_EQ(calls, 0) << "binding does not call the reader";
    EXPECT_EQ(manager.getInput(4), 0);
    EXPECT_EQ(manager.getInputDelta(4), 0);

    manager.update();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(manager.getInput(4), 1);
    EXPECT_EQ(manager.getInputDelta(4), 1);
    EXPECT_EQ(calls, 1) << "queries do not poll";
}

TEST(InputManager, DeltasFollowTheSignsOfConsecutiveSteps)
{
    struct Step {
        signed char reader;
        std::int8_t input;
        std::int8_t delta;
    };
    // A button (0 or 1) held for three steps, then an axis swinging across.
    const std::vector<Step> steps = {
        {0, 0, 0},    {1, 1, 1}, {1, 1, 0},    {1, 1, 0}, {0, 0, -1}, {0, 0, 0},
        {-1, -1, -1}, {1, 1, 2}, {-1, -1, -2}, {0, 0, 1}, {5, 1, 1},
    };
    InputManager manager;
    manager.setRequireFocus(false);
    signed char reader = 0;
    // Captures `reader` by reference, so the value set in the loop must be in place before
    // update() polls it.
    manager.bind(0, 0, [&] { return reader; });
    for (std::size_t i = 0; i < steps.size(); ++i) {
        reader = steps[i].reader;
        manager.update();
        EXPECT_EQ(manager.getInput(0), steps[i].input) << "step " << i;
        EXPECT_EQ(manager.getInputDelta(0), steps[i].delta) << "step " << i;
    }
}

TEST(InputManager, RandomInputDrawsMouseThenValuesWithoutCallingReaders)
{
    InputManager manager;
    manager.setRequireFocus(false);
    int calls = 0;
    manager.bind(0, 0, [&] {
        ++calls;
        return true;
    });
    manager.setRandomInput(true);

    // Seeded directly before the loop: the check below seeds the same way and expects the same
    // sequence, so no other std::rand() call may come between.
    std::srand(1234);
    std::vector<int> draws;
    bool sawMinus128 = false;
    for (int step = 0; step < 3000; ++step) {
        manager.update();
        // y is stored before x to match the order in which the manager draws them.
        draws.push_back(manager.getMousePosition().y);
        draws.push_back(manager.getMousePosition().x);
        const std::int8_t value = manager.getSource(0, 0).value;
        draws.push_back(value);
        sawMinus128 = sawMinus128 || value == -128;
    }
    EXPECT_EQ(calls, 0) << "random input replaces the readers";
    EXPECT_TRUE(sawMinus128) << "the whole signed 8-bit range occurs";

    // Per step: mouse y, mouse x, then the low 8 bits of the value's draw.
    std::srand(1234);
    // Three entries per step, one for each draw that update() makes with a single input bound.
    for (std::size_t i = 0; i < draws.size(); i += 3) {
        const int y = std::rand();
        const int x = std::rand();
        const int low = std::rand() & 0xFF;
        ASSERT_EQ(draws[i], y) << "step " << i / 3;
        ASSERT_EQ(draws[i + 1], x) << "step " << i / 3;
        // Reads the low byte as a signed number: 127 stays 127, 128 becomes -128 and 200 becomes
        // -56.
        ASSERT_EQ(draws[i + 2], low < 128 ? low : low - 256) << "step " << i / 3;
    }
}

TEST(InputManager, WithoutAWindowFocusIsMissingAndQueriesReadZero)
{
    InputManager manager;
    ASSERT_TRUE(manager.getRequireFocus()) << "focus is required by default";
    int calls = 0;
    manager.bind(0, 0, [&] {
        ++calls;
        return true;
    });
    manager.update();

    EXPECT_EQ(calls, 1) << "polling goes on without focus";
    EXPECT_EQ(manager.getInput(0), 0);
    EXPECT_EQ(manager.getInputDelta(0), 0);
    EXPECT_EQ(messageOf([&] { manager.getInput(99); }), "(nothing thrown)")
        << "no lookup is made without focus";
    // Mode 9 has no bindings, which would throw if the focus were there.
    manager.setMode(9);
    EXPECT_EQ(messageOf([&] { manager.getInputDelta(0); }), "(nothing thrown)");

    manager.setMode(0);
    // No update() follows: the value polled without focus was kept, and dropping the requirement
    // is enough for the queries to show it.
    manager.setRequireFocus(false);
    EXPECT_EQ(manager.getInput(0), 1);
    EXPECT_EQ(manager.getInputDelta(0), 1);
}

// The focus requirement stays on here. Readers are polled regardless, so their exceptions still
// come out of update().
TEST(InputManager, ReaderExceptionsLeaveUpdate)
{
    InputManager manager;
    // An empty std::function can be bound; it throws std::bad_function_call only when update()
    // calls it.
    manager.bind(0, 0, std::function<bool()>());
    EXPECT_THROW(manager.update(), std::bad_function_call);

    InputManager other;
    // The return type is written out because a body that only throws would be deduced as void,
    // which is neither a button nor an axis.
    other.bind(0, 0, []() -> bool { throw std::runtime_error("device gone"); });
    EXPECT_EQ(messageOf([&] { other.update(); }), "device gone");
}
