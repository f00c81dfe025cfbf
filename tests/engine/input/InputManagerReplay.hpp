#pragma once

// What the recording and the playback tests of the input manager share: the
// demo's three inputs on a manager without a window, and the bytes every
// recording of them begins with.

#include "InputManagerScenarios.hpp"

#include <Korvex/InputManager.hpp>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace KorvexTest {

/// Header plus snapshot plus the frame-0 record of the three idle inputs.
inline const std::string idleStart =
    "00 00 00 03 00 00 00 00 01 00 00 02 00 00 00 03 00 00 00 00 01 00 00 02 00";

/// The demo's three inputs on a manager that needs no window.
class InputManagerReplay : public ::testing::Test {
  protected:
    void SetUp() override
    {
        manager.setRequireFocus(false);
        inputs.bindTo(manager);
    }

    /// One engine step made by the game that starts recording in it.
    void startRecording(bool recordMouse = false)
    {
        manager.update();
        manager.startRecording(out, recordMouse);
    }

    /// Updates until playback ends; the number of updates it took.
    int updatesUntilPlaybackEnds(int limit = 1000000)
    {
        int updates = 0;
        while (manager.isPlaying() && updates < limit) {
            manager.update();
            ++updates;
        }
        return updates;
    }

    Korvex::InputManager manager;
    KorvexTest::ThreeInputs inputs;
    std::ostringstream out;
};

} // namespace KorvexTest
