#pragma once

// Recorded demo streams shared by the input tests and the fuzzer's seed
// generator, so that the fuzzer starts from exactly what the tests check.

#include <Korvex/InputManager.hpp>

#include <cstdlib>
#include <sstream>
#include <string>

namespace KorvexTest {

/// The demo's three inputs in mode 0, read from plain variables: two axes
/// (ids 0 and 1) and a button (id 2). Counts the reader calls.
struct ThreeInputs {
    signed char axisX = 0;
    signed char axisY = 0;
    bool button = false;
    int readerCalls = 0;

    void bindTo(Korvex::InputManager& manager)
    {
        manager.bind(0, 0, [this] {
            ++readerCalls;
            return axisX;
        });
        manager.bind(1, 0, [this] {
            ++readerCalls;
            return axisY;
        });
        manager.bind(2, 0, [this] {
            ++readerCalls;
            return button;
        });
    }
};

/// The three idle inputs, bound to `manager` as it is (window, focus rule);
/// axis 0 held positive in recording frames 3 to 5; recording stopped after
/// frame 9.
inline std::string recordAxisHeldInFramesThreeToFive(Korvex::InputManager& manager)
{
    ThreeInputs inputs;
    inputs.bindTo(manager);

    std::ostringstream stream;
    manager.update(); // the step in which the game starts recording
    manager.startRecording(stream, false);
    for (int frame = 0; frame < 10; ++frame) {
        inputs.axisX = frame >= 3 && frame <= 5 ? 1 : 0;
        manager.update();
    }
    manager.stopRecording();
    return stream.str();
}

/// The same on a manager without a window and without the focus rule.
inline std::string recordAxisHeldInFramesThreeToFive()
{
    Korvex::InputManager manager;
    manager.setRequireFocus(false);
    return recordAxisHeldInFramesThreeToFive(manager);
}

/// startRecording and stopRecording with no step between.
inline std::string recordNothing()
{
    Korvex::InputManager manager;
    manager.setRequireFocus(false);
    ThreeInputs inputs;
    inputs.bindTo(manager);

    std::ostringstream stream;
    manager.startRecording(stream, false);
    manager.stopRecording();
    return stream.str();
}

/// Random values for every input and the mouse, in three modes, switching
/// modes every 50 steps; optionally with mouse positions.
inline std::string recordRandomSession(unsigned seed, int steps, bool recordMouse)
{
    Korvex::InputManager manager;
    manager.setRequireFocus(false);
    ThreeInputs inputs;
    inputs.bindTo(manager);
    manager.bind(0, 1, [] { return true; });
    manager.bind(200, 7, [] { return static_cast<signed char>(-1); });
    manager.setRandomInput(true);

    std::srand(seed);
    std::ostringstream stream;
    manager.update();
    manager.startRecording(stream, recordMouse);
    for (int step = 0; step < steps; ++step) {
        manager.update();
        if (step % 50 == 49)
            manager.setMode(static_cast<Korvex::InputMode>(manager.getMode() == 0   ? 1
                                                           : manager.getMode() == 1 ? 7
                                                                                    : 0));
    }
    manager.stopRecording();
    return stream.str();
}

/// A button tapped after pauses of 254, 255 and 70000 steps, so that both
/// the one-byte frame delta and the absolute frame appear; then a mode switch.
inline std::string recordLongPauses()
{
    Korvex::InputManager manager;
    manager.setRequireFocus(false);
    ThreeInputs inputs;
    inputs.bindTo(manager);

    std::ostringstream stream;
    manager.update();
    manager.startRecording(stream, false);
    const int pressAt[] = {255, 512, 70514};
    int next = 0;
    for (int frame = 0; frame <= 70514; ++frame) {
        inputs.button = next < 3 && frame == pressAt[next];
        if (inputs.button)
            ++next;
        manager.update();
    }
    manager.setMode(3);
    manager.update();
    manager.stopRecording();
    return stream.str();
}

} // namespace KorvexTest
