#include "DemoHarness.hpp"
#include "support/Display.hpp"

#include "TallowinState.hpp"

#include <support/LogCapture.hpp>

#include <SFML/Graphics/Image.hpp>
#include <SFML/Graphics/Rect.hpp>
#include <SFML/Graphics/RenderTexture.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using TallowinTest::bitsOf;
using TallowinTest::DemoRun;

namespace {

const std::string waitingText = "Use arrow keys to move the ball.\n"
                                "Recording will start as soon as you move the ball or press SPACE.";
const std::string recordingText = "Recording in progress.\n"
                                  "Use arrow keys to move the ball.\n"
                                  "Press SPACE to stop recording and play it back.";
const std::string playingText = "Playing back recording...";
const std::string finishedText = "Recording finished.\n"
                                 "Press SPACE to restart.";

std::string withSize(const std::string& text, std::size_t bytes)
{
    return text + "\nReplay file is " + std::to_string(bytes) + " bytes.";
}

const sf::Vector2f centre(400.0f, 300.0f);

// One step's movement at 60 steps per second, as the ball computes it.
float stepDistance()
{
    return sf::seconds(1.0f / 60).asSeconds() * 600.0f;
}

struct Sample {
    sf::Vector2f position;
    sf::Vector2f delta;
};

Sample sample(DemoRun& run)
{
    return {run.ball().position, run.ball().positionDelta};
}

signed char randomAxis(std::mt19937& random)
{
    return static_cast<signed char>(static_cast<int>(random() % 3) - 1);
}

class TallowinStateTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        if (!KorvexTest::hasDisplay())
            GTEST_SKIP() << "needs a display (run under Xvfb)";
        run = std::make_unique<DemoRun>();
        ASSERT_TRUE(run->hasFocus()) << "the harness must be able to give its window the focus";
        run->tick();
        ASSERT_EQ(run->phase(), 0);
    }

    // From the waiting phase: holds Right for `steps` steps (the first one
    // starts the recording), then presses SPACE, which starts the playback.
    void recordRightThenPlay(int steps)
    {
        run->keys.horizontal = 1;
        for (int i = 0; i < steps; ++i)
            run->tick();
        run->keys.horizontal = 0;
        run->keys.space = true;
        run->tick();
        run->keys.space = false;
        ASSERT_EQ(run->phase(), 2);
    }

    std::unique_ptr<DemoRun> run;
};

// The demo's promise: whatever the user did while recording, the playback
// moves the ball through the very same positions, bit for bit, and ends by
// itself in the step that replays the press that stopped the recording.
TEST_F(TallowinStateTest, PlaybackRetracesTheRecordingBitForBit)
{
    std::mt19937 random(5151);
    const int recordedSteps = 3000;
    const int idleFrom = 1200, idleTo = 1600; // longer than 255 steps: the frame escape

    std::vector<Sample> recorded;
    for (int i = 0; i < recordedSteps; ++i) {
        if (i == 0) {
            run->keys.horizontal = 1;
        } else if (i >= idleFrom && i < idleTo) {
            run->keys.horizontal = 0;
            run->keys.vertical = 0;
        } else if (random() % 6 == 0) {
            (random() % 2 ? run->keys.horizontal : run->keys.vertical) = randomAxis(random);
        }
        run->tick();
        ASSERT_EQ(run->phase(), 1) << "step " << i;
        recorded.push_back(sample(*run));
    }
    ASSERT_EQ(bitsOf(recorded[0].delta), bitsOf(sf::Vector2f(stepDistance(), 0.0f)))
        << "the arrow that starts the recording moves the ball in the same step";

    const TallowinTest::StreamWalk walk = TallowinTest::walkStream(run->state().getRecordingBytes());
    ASSERT_TRUE(walk.complete);
    ASSERT_FALSE(walk.escapedFrames.empty()) << "the idle stretch must be written behind the frame escape";

    // SPACE ends the recording; from here on the live keys are noise that the
    // playback must ignore, SPACE included.
    run->keys.space = true;
    run->tick();
    ASSERT_EQ(run->phase(), 2);
    const std::size_t bytes = run->state().getRecordingSize();

    std::vector<Sample> replayed{sample(*run)};
    for (int j = 1; j < recordedSteps; ++j) {
        run->keys.horizontal = randomAxis(random);
        run->keys.vertical = randomAxis(random);
        run->keys.space = random() % 2;
        run->tick();
        ASSERT_EQ(run->phase(), 2) << "the playback ended early, at step " << j;
        replayed.push_back(sample(*run));
    }
    for (std::size_t j = 0; j < recorded.size(); ++j) {
        ASSERT_EQ(bitsOf(replayed[j].position), bitsOf(recorded[j].position))
            << "committed position differs at step " << j;
        ASSERT_EQ(bitsOf(replayed[j].delta), bitsOf(recorded[j].delta)) << "movement differs at step " << j;
    }

    // The step that replays the SPACE press runs out of stream and ends the
    // playback; the ball has committed the recording's last movement.
    run->tick();
    EXPECT_EQ(run->phase(), 3) << "the playback ends in the step that applies the last record";
    const Sample& last = recorded.back();
    EXPECT_EQ(bitsOf(run->ball().position), bitsOf(last.position + last.delta));
    EXPECT_EQ(run->state().getRecordingSize(), bytes) << "playing back does not change the byte count";
    EXPECT_EQ(run->state().getRecordingSize(), run->state().getRecordingBytes().size())
        << "the count is the length of what the stream holds, read to its end";
    EXPECT_EQ(run->overlay(), withSize(finishedText, bytes));

    // The restart: an empty stream and the ball back in the centre.
    run->keys = {};
    run->tick();
    ASSERT_EQ(run->phase(), 3);
    run->keys.space = true;
    run->tick();
    EXPECT_EQ(run->phase(), 0);
    EXPECT_EQ(run->state().getRecordingSize(), 0u);
    EXPECT_EQ(bitsOf(run->ball().position), bitsOf(centre));
    EXPECT_EQ(bitsOf(run->ball().positionDelta), bitsOf(sf::Vector2f()));
    EXPECT_EQ(run->overlay(), withSize(waitingText, 0));
}

// SPACE alone starts the recording without moving the ball; the snapshot
// holds the pressed button and the overlay drawn in the same tick says so.
TEST_F(TallowinStateTest, SpaceAloneStartsTheRecording)
{
    run->keys.space = true;
    run->tick();
    EXPECT_EQ(run->phase(), 1);
    EXPECT_EQ(bitsOf(run->ball().position), bitsOf(centre));
    EXPECT_EQ(bitsOf(run->ball().positionDelta), bitsOf(sf::Vector2f()));
    const std::string snapshot("\x00"
                               "\x00\x00\x03"
                               "\x00\x00\x00"
                               "\x00\x01\x00"
                               "\x00\x02\x7f",
                               13);
    EXPECT_EQ(run->state().getRecordingBytes(), snapshot) << "header, then the snapshot of the three inputs";
    EXPECT_EQ(run->overlay(), withSize(recordingText, 13));
}

// Any arrow starts the recording and moves the ball in that very step; the
// snapshot holds the arrow, so the playback's first step moves the same way.
TEST_F(TallowinStateTest, AnArrowStartsTheRecordingAndMovesTheBallInTheSameStep)
{
    struct Case {
        signed char horizontal, vertical;
        float dx, dy;
    };
    const float w = stepDistance();
    const Case cases[] = {{1, 0, w, 0}, {-1, 0, -w, 0}, {0, 1, 0, w}, {0, -1, 0, -w}};
    for (const Case& c : cases) {
        DemoRun fresh;
        fresh.tick();
        fresh.keys.horizontal = c.horizontal;
        fresh.keys.vertical = c.vertical;
        fresh.tick();
        SCOPED_TRACE(testing::Message() << "axes " << int(c.horizontal) << ", " << int(c.vertical));
        EXPECT_EQ(fresh.phase(), 1);
        EXPECT_EQ(bitsOf(fresh.ball().position), bitsOf(centre));
        EXPECT_EQ(bitsOf(fresh.ball().positionDelta), bitsOf(sf::Vector2f(c.dx, c.dy)));

        const std::string bytes = fresh.state().getRecordingBytes();
        ASSERT_EQ(bytes.size(), 13u);
        EXPECT_EQ(static_cast<signed char>(bytes[6]), c.horizontal ? c.horizontal * 127 : 0);
        EXPECT_EQ(static_cast<signed char>(bytes[9]), c.vertical ? c.vertical * 127 : 0);
        EXPECT_EQ(bytes[12], 0) << "the button is not pressed";
    }
}

TEST_F(TallowinStateTest, ArrowsNeverEndTheRecording)
{
    run->keys.space = true;
    run->tick();
    run->keys.space = false;
    ASSERT_EQ(run->phase(), 1);

    std::mt19937 random(77);
    for (int i = 0; i < 300; ++i) {
        run->keys.horizontal = randomAxis(random);
        run->keys.vertical = randomAxis(random);
        run->tick();
        ASSERT_EQ(run->phase(), 1) << "step " << i;
    }
    run->keys.space = true;
    run->tick();
    EXPECT_EQ(run->phase(), 2);
}

// A held SPACE is one press: the step after the one that started the
// recording must not stop it again.
TEST_F(TallowinStateTest, HeldSpaceChangesThePhaseOnce)
{
    run->keys.space = true;
    for (int i = 0; i < 20; ++i)
        run->tick();
    EXPECT_EQ(run->phase(), 1);
}

// While the playback runs the triggers read the replayed inputs: pressing
// SPACE live neither stops it nor reaches the ball.
TEST_F(TallowinStateTest, LiveSpaceDuringThePlaybackDoesNothing)
{
    const int steps = 40;
    recordRightThenPlay(steps);
    for (int j = 1; j < steps; ++j) {
        run->keys.space = (j % 2) == 1;
        run->keys.vertical = 1;
        run->tick();
        EXPECT_EQ(bitsOf(run->ball().positionDelta.y), bitsOf(0.0f)) << "step " << j;
        ASSERT_EQ(run->phase(), 2) << "step " << j;
    }
    run->tick();
    EXPECT_EQ(run->phase(), 3) << "the playback ends by itself after the recorded steps";
    EXPECT_EQ(bitsOf(run->ball().positionDelta), bitsOf(sf::Vector2f(0.0f, stepDistance())))
        << "once the stream has run out, the arrows held now move the ball";
}

// Without the focus every input reads 0: waiting, recording and finished
// hold however the keys are pressed, and come alive again with the focus.
TEST_F(TallowinStateTest, WithoutFocusNoKeyLeavesWaitingRecordingOrFinished)
{
    auto pressEverythingUnfocused = [this](int phase) {
        ASSERT_EQ(run->phase(), phase);
        run->setFocus(false);
        ASSERT_FALSE(run->hasFocus());
        for (int i = 0; i < 6; ++i) {
            run->keys.space = (i % 2) == 0;
            run->keys.horizontal = 1;
            run->keys.vertical = -1;
            run->tick();
            ASSERT_EQ(run->phase(), phase) << "step " << i;
            EXPECT_EQ(bitsOf(run->ball().positionDelta), bitsOf(sf::Vector2f())) << "step " << i;
        }
        run->keys = {};
        run->setFocus(true);
        run->tick();
        ASSERT_EQ(run->phase(), phase);
    };

    pressEverythingUnfocused(0);
    run->pressSpace();
    pressEverythingUnfocused(1);
    run->pressSpace();
    while (run->phase() == 2)
        run->tick();
    pressEverythingUnfocused(3);
    run->keys.space = true;
    run->tick();
    EXPECT_EQ(run->phase(), 0) << "with the focus back SPACE restarts";
}

// The stream goes on without the focus: the playback ends in the same step
// as with it, though the ball does not move while the inputs read 0.
TEST_F(TallowinStateTest, PlaybackEndsOnTimeWithoutFocus)
{
    const int steps = 25;
    recordRightThenPlay(steps);
    // The step that started the playback moved the ball with the snapshot.
    const sf::Vector2f parked = run->ball().position + run->ball().positionDelta;
    run->setFocus(false);
    for (int j = 1; j < steps; ++j) {
        run->tick();
        ASSERT_EQ(run->phase(), 2) << "step " << j;
        EXPECT_EQ(bitsOf(run->ball().position), bitsOf(parked)) << "step " << j;
    }
    run->tick();
    EXPECT_EQ(run->phase(), 3);
}

TEST_F(TallowinStateTest, OverlayNamesThePhaseAndTheBytesWritten)
{
    EXPECT_EQ(run->overlay(), withSize(waitingText, 0));

    run->keys.horizontal = 1;
    run->tick();
    EXPECT_EQ(run->overlay(), withSize(recordingText, 13));
    run->tick();
    EXPECT_EQ(run->overlay(), withSize(recordingText, 25)) << "the first recorded step lists every input";
    for (int i = 0; i < 10; ++i)
        run->tick();
    const std::size_t recorded = run->state().getRecordingSize();
    EXPECT_EQ(recorded, 25u) << "no change, no record";
    EXPECT_EQ(run->overlay(), withSize(recordingText, recorded));

    run->keys.horizontal = 0;
    run->keys.space = true;
    run->tick();
    run->keys.space = false;
    const std::size_t bytes = run->state().getRecordingSize();
    EXPECT_EQ(bytes, recorded + 9) << "the SPACE step records both changes: 3 bytes plus 3 per entry";
    EXPECT_EQ(run->overlay(), withSize(playingText, bytes));

    while (run->phase() == 2)
        run->tick();
    EXPECT_EQ(run->overlay(), withSize(finishedText, bytes));
    // The live button was last seen down when the playback began; it has to
    // be seen up once before a new press counts.
    run->tick();
    run->pressSpace();
    EXPECT_EQ(run->overlay(), withSize(waitingText, 0));
}

// The first frame as the user sees it: the white disc around the centre,
// the overlay's glyphs in the upper left above it, nothing anywhere else.
TEST_F(TallowinStateTest, RenderedFrameShowsTheBallAtTheCentreUnderTheOverlay)
{
    ASSERT_TRUE(run->state().hasOverlayFont()) << "the system's Arial (or its stand-in) did not load";
    const sf::Image frame = run->engine().getRenderTexture()->getTexture().copyToImage();
    ASSERT_EQ(frame.getSize(), sf::Vector2u(800, 600));

    const sf::IntRect overlay(0, 0, 600, 100);
    unsigned left = 800, top = 600, right = 0, bottom = 0;
    int glyphPixels = 0;
    for (unsigned y = 0; y < 600; ++y) {
        for (unsigned x = 0; x < 800; ++x) {
            const sf::Color pixel = frame.getPixel(x, y);
            if (overlay.contains(static_cast<int>(x), static_cast<int>(y))) {
                glyphPixels += pixel == sf::Color::White;
                continue;
            }
            if (pixel == sf::Color::Black)
                continue;
            left = std::min(left, x);
            top = std::min(top, y);
            right = std::max(right, x + 1);
            bottom = std::max(bottom, y + 1);
        }
    }
    EXPECT_GT(glyphPixels, 200) << "the overlay's white glyphs";
    EXPECT_EQ(left, 392u);
    EXPECT_EQ(top, 292u);
    EXPECT_EQ(right, 424u);
    EXPECT_EQ(bottom, 324u);
}

// The input manager outlives the state; when the state goes while its
// stream is being recorded or played, the manager must let go of the stream.
TEST(TallowinStateLifetime, DestroyingTheStateEndsRecordingAndPlayback)
{
    Korvex::Engine engine({800, 600}, "Marrowfen", 1.0f, 60, true, true);
    Korvex::InputManager& input = engine.getInputManager();
    input.setRequireFocus(false);
    bool space = false;
    input.bind(0, 0, [] { return static_cast<signed char>(0); });
    input.bind(1, 0, [] { return static_cast<signed char>(0); });
    input.bind(2, 0, [&space] { return space; });
    auto stepWithSpace = [&](Tallowin::TallowinState& state, bool down) {
        space = down;
        state.preUpdate();
        input.update();
        state.update(engine.getTimeStep());
    };

    for (int phase : {1, 2}) {
        SCOPED_TRACE(phase == 1 ? "recording" : "playing back");
        auto state = std::make_unique<Tallowin::TallowinState>(&engine, "");
        state->update(engine.getTimeStep());
        for (int press = 0; press < phase; ++press) {
            stepWithSpace(*state, true);
            stepWithSpace(*state, false);
        }
        ASSERT_EQ(state->getPhase(), phase);
        ASSERT_TRUE(phase == 1 ? input.isRecording() : input.isPlaying());
        state.reset();
        EXPECT_FALSE(input.isRecording());
        EXPECT_FALSE(input.isPlaying());
    }
    std::stringstream other;
    input.startRecording(other, false);
    EXPECT_EQ(other.str().substr(0, 4), std::string("\x00\x00\x00\x03", 4)) << "the manager records afresh";
    input.stopRecording();
}

TEST(TallowinStateFont, WithoutAFontTheOverlayIsEmptyAndOneWarningIsLogged)
{
    if (!KorvexTest::hasDisplay())
        GTEST_SKIP() << "needs a display (run under Xvfb)";
    Korvex::Engine engine({800, 600}, "Marrowfen", 1.0f, 60, false, true);
    for (const std::string path : {"", "/nonexistent/arial.ttf"}) {
        SCOPED_TRACE(path);
        KorvexTest::LogCapture capture;
        Tallowin::TallowinState state(&engine, path);
        EXPECT_FALSE(state.hasOverlayFont());
        EXPECT_EQ(capture.messages(el::Level::Warning).size(), 1u);

        sf::RenderTexture target;
        ASSERT_TRUE(target.create(800, 600));
        target.clear(sf::Color::Black);
        state.draw(0.0f, target);
        target.display();
        const sf::Image image = target.getTexture().copyToImage();
        int lit = 0;
        for (unsigned y = 0; y < 100; ++y)
            for (unsigned x = 0; x < 600; ++x)
                lit += image.getPixel(x, y).r > 0;
        EXPECT_EQ(lit, 0) << "no glyphs without a font";
    }
}

} // namespace
