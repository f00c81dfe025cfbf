/*
 * Scripts demo sessions as runs of identical steps, plays one into a fresh headless demo, and
 * renders the result as one line of text. The keys of each step go to the demo in order, and the
 * ball's position after each recorded step feeds a digest, a step count and a final position.
 * Those values depend on the scripts, so altering a run's length or keys alters the stream and
 * outcome a session gives.
 */
#include "GoldenSessions.hpp"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace TallowinTest {
namespace {

using Keys = Tallowin::DemoKeys;

// Appends `count` steps with the same keys.
void hold(std::vector<Keys>& steps, int count, signed char horizontal, signed char vertical,
          bool space = false)
{
    for (int i = 0; i < count; ++i)
        steps.push_back(Keys{horizontal, vertical, space});
}

} // namespace

std::vector<GoldenSession> goldenSessions()
{
    std::vector<GoldenSession> sessions;

    GoldenSession held{"held-keys", {}};
    hold(held.steps, 30, 1, 0);
    hold(held.steps, 20, 1, 1);
    hold(held.steps, 15, 0, -1);
    hold(held.steps, 3, -1, 1);
    hold(held.steps, 1, -1, 0, true); // stopped with Left still held
    sessions.push_back(held);

    GoldenSession pause{"long-pause", {}};
    hold(pause.steps, 10, -1, -1);
    hold(pause.steps, 300, 0, 0);
    hold(pause.steps, 10, 1, 0);
    hold(pause.steps, 600, 0, 0);
    hold(pause.steps, 1, 0, 0, true);
    sessions.push_back(pause);

    GoldenSession directions{"eight-directions", {}};
    hold(directions.steps, 1, 0, 0, true); // SPACE alone starts it
    hold(directions.steps, 4, 0, 0);
    const signed char turns[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
    // Each direction gets its own run length, from 12 to 19 steps, 124 in all, so two directions
    // swapped in a replay would change the path.
    int length = 12;
    for (const auto& turn : turns)
        hold(directions.steps, length++, turn[0], turn[1]);
    hold(directions.steps, 1, 1, -1, true);
    sessions.push_back(directions);

    return sessions;
}

RecordedSession recordSession(const GoldenSession& session)
{
    Tallowin::HeadlessDemo demo;
    Tallowin::PathDigest path;
    RecordedSession recorded;
    for (std::size_t i = 0; i < session.steps.size(); ++i) {
        demo.keys = session.steps[i];
        demo.step();
        const bool last = i + 1 == session.steps.size();
        // The phase must be 1 after every step but the last and 2 after the last. For the 69 steps
        // of held-keys, steps 0 to 67 must leave 1 and step 68 must leave 2.
        if (demo.state().getPhase() != (last ? 2 : 1))
            throw std::runtime_error("session " + session.name + " is in phase " +
                                     std::to_string(demo.state().getPhase()) + " after step " +
                                     std::to_string(i));
        // The stopping step is left out, so held-keys counts 68 steps from its 69.
        if (!last) {
            path.add(demo.ballPosition());
            ++recorded.outcome.steps;
            recorded.outcome.finalPosition = demo.ballPosition();
        }
    }
    recorded.outcome.pathDigest = path.value();
    recorded.stream = demo.state().getRecordingBytes();
    return recorded;
}

std::string describe(const Tallowin::ReplayOutcome& outcome)
{
    std::uint32_t x = 0, y = 0;
    // Copying the bytes exposes the float's bits without breaking the aliasing rules; 1.0f would
    // print as 3f800000.
    std::memcpy(&x, &outcome.finalPosition.x, sizeof x);
    std::memcpy(&y, &outcome.finalPosition.y, sizeof y);
    char text[160];
    std::snprintf(text, sizeof text,
                  "%" PRIu64 " steps, ball at (%.9g, %.9g) [%08" PRIx32 " %08" PRIx32 "], path %016" PRIx64,
                  outcome.steps, static_cast<double>(outcome.finalPosition.x),
                  static_cast<double>(outcome.finalPosition.y), x, y, outcome.pathDigest);
    return text;
}

} // namespace TallowinTest
