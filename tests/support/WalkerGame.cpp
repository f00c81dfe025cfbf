/*
 * Implements the walker's step, the callbacks that present it to the replay layer, and a helper
 * that records a walk. Requests made from outside, such as recordNow and toPlay, are only flags:
 * the next update() acts on them, so recording and playback start inside a step. The fixture's
 * fields feed the inputs through callbacks holding its address, so the fixture must outlive the
 * engine that uses them.
 */
#include "support/WalkerGame.hpp"

#include <Korvex/InputManager.hpp>

#include <cstring>
#include <memory>
#include <random>

namespace KorvexTest {

void Walker::update(sf::Time)
{
    Korvex::InputManager& input = engine->getInputManager();
    if (playing && !input.isPlaying()) {
        playing = false;
        if (!replayForEver)
            return;
        // str() gives the whole buffer however far it was read, and toPlay makes the block below
        // restart it in this same update.
        toPlay = played.str();
    }
    if (input.isRecording() && input.getInputDelta(1) == 1) {
        input.stopRecording();
        if (onStop)
            onStop(recorded.str());
        return;
    }
    if (recordNow) {
        recordNow = false;
        position = 0;
        input.startRecording(recorded, false);
    }
    if (toPlay) {
        position = 0;
        played.str(*toPlay);
        // str() replaces the text but not the state flags; an end-of-file flag left by the last
        // playback would fail the next reads.
        played.clear();
        toPlay.reset();
        input.startPlayback(played);
        playing = true;
    }
    position += input.getInput(0);
    if (skewAt != 0 && input.isPlaying() && input.getFrame() == skewAt)
        position += 1000;
}

void Walker::draw(float alpha, sf::RenderTarget&)
{
    if (onDraw)
        onDraw(alpha);
}

Script randomSteering(unsigned seed)
{
    // Shared, because std::function copies its target: copies of the script then draw on one
    // sequence instead of each repeating it.
    auto random = std::make_shared<std::mt19937>(seed);
    return
        [random](std::uint32_t) { return static_cast<signed char>(static_cast<int>((*random)() % 3) - 1); };
}

Korvex::ReplayGame WalkerTest::walkerGame()
{
    Korvex::ReplayGame game;
    game.name = "Walker";
    game.version = "1";
    game.checkpointInterval = walkerCheckpointInterval;
    game.bind = [this](Korvex::InputManager& input) {
        input.bind(0, 0, [this] { return held; });
        input.bind(1, 0, [this] { return stopHeld; });
    };
    // Holds its own copy of bind, so it still works once this ReplayGame is gone. skewPlaybackAt
    // is read once, at the start; drawn is looked up at each frame.
    game.start = [this, bind = game.bind](Korvex::Engine& engine) -> Korvex::State& {
        bind(engine.getInputManager());
        Walker* walker = engine.pushState<Walker>();
        walker->skewAt = skewPlaybackAt;
        walker->onDraw = [this, walker](float alpha) {
            if (drawn)
                drawn(*walker, alpha);
        };
        return *walker;
    };
    game.play = [](Korvex::State& state, const std::string& stream, std::uint64_t) {
        static_cast<Walker&>(state).toPlay = stream;
    };
    game.digest = [](Korvex::State& state) {
        const std::int64_t position = static_cast<Walker&>(state).position;
        std::string bytes(sizeof position, '\0');
        std::memcpy(bytes.data(), &position, sizeof position);
        return bytes;
    };
    return game;
}

std::string WalkerTest::recordStream(std::uint32_t steps, const Script& script)
{
    Korvex::Engine engine({1, 1}, "Walker", 1.0f, 60, true, true);
    engine.getInputManager().setRequireFocus(false);
    auto& walker = static_cast<Walker&>(walkerGame().start(engine));
    engine.begin();
    walker.recordNow = true;
    std::string stream;
    walker.onStop = [&](const std::string& recorded) { stream = recorded; };
    // Runs steps + 2 updates: for 10 steps, update 0 starts the recording and update 11 presses
    // input 1, which stops it.
    for (std::uint32_t step = 0; step <= steps + 1; ++step) {
        held = script(step);
        stopHeld = step == steps + 1;
        engine.simulateStep();
    }
    held = 0;
    stopHeld = false;
    EXPECT_FALSE(stream.empty()) << "the walk was not recorded";
    return stream;
}

} // namespace KorvexTest
