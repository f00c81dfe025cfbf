#pragma once

#include "HeadlessDemo.hpp"
#include "support/Files.hpp"

#include <string>
#include <vector>

namespace TallowinTest {

/// A scripted session of the demo: the keys of every step, from the one that
/// starts the recording to the one whose SPACE stops it.
struct GoldenSession {
    std::string name;
    std::vector<Tallowin::DemoKeys> steps;
};

/// The sessions behind the golden replays in tests/data: keys held across
/// changes and across the stop, a pause longer than 255 steps, all eight
/// directions.
std::vector<GoldenSession> goldenSessions();

/// A session played into a fresh headless demo.
struct RecordedSession {
    /// The demo stream the session recorded.
    std::string stream;
    /// What the recording did: its steps, where it left the ball and the
    /// digest of the ball's path, as a faithful replay must give them back.
    Tallowin::ReplayOutcome outcome;
};

/// Plays the session's keys into a fresh headless demo; throws
/// std::runtime_error when the session does not start and stop a recording
/// where its script says.
RecordedSession recordSession(const GoldenSession& session);

using KorvexTest::readFile;

/// An outcome as tests/data/golden-replays.txt writes it: the steps, the
/// ball's final position (as numbers and as the bits of each float) and the
/// path digest, all of which a replay must reproduce exactly.
std::string describe(const Tallowin::ReplayOutcome& outcome);

} // namespace TallowinTest
