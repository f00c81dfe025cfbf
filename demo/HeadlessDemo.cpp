/*
 * Runs the demo on scripted keys and condenses the ball's path into one number. The constructor
 * binds readers of the public keys member before it pushes the state, so a later write to that
 * member is what the inputs see when next polled. A replay clears the keys, then hashes the ball's
 * position as the player steps through the stream.
 */
#include "HeadlessDemo.hpp"

#include "DemoInputs.hpp"
#include "TallowinReplays.hpp"

#include <Korvex/ReplayPlayer.hpp>

#include <cstring>

namespace Tallowin {

void bindScriptedInputs(Korvex::InputManager& input, const DemoKeys& keys)
{
    input.bind(horizontalAxis, demoMode, [&keys] { return keys.horizontal; });
    input.bind(verticalAxis, demoMode, [&keys] { return keys.vertical; });
    input.bind(button, demoMode, [&keys] { return keys.space; });
}

void PathDigest::add(sf::Vector2f position)
{
    for (const float coordinate : {position.x, position.y}) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &coordinate, sizeof bits);
        for (int byte = 0; byte < 4; ++byte) {
            // Shifting takes the lowest byte first whatever the machine's byte order; 0.0 and -0.0
            // hash differently, as their bits differ.
            hash ^= (bits >> (8 * byte)) & 0xFFu;
            hash *= 1099511628211ull;
        }
    }
}

HeadlessDemo::HeadlessDemo() : runner({800, 600}, "Marrowfen", 1.0f, 60, true, true)
{
    Korvex::InputManager& input = runner.getInputManager();
    input.setRequireFocus(false);
    bindScriptedInputs(input, keys);
    demo = runner.pushState<TallowinState>();
    runner.begin();
}

void HeadlessDemo::step()
{
    runner.simulateStep();
}

ReplayOutcome HeadlessDemo::replay(const std::string& stream)
{
    // The bound readers refer to this very object, so assigning to it releases the keys without
    // rebinding.
    keys = DemoKeys();
    PathDigest path;
    Korvex::ReplayPlayer player(runner, Korvex::ReplayPlayer::Start::asItStands, replayGame(), stream, 0);
    player.playToEnd([&](std::uint64_t) { path.add(ballPosition()); });
    ReplayOutcome outcome;
    outcome.steps = player.getSteps();
    outcome.finalPosition = ballPosition();
    outcome.pathDigest = path.value();
    return outcome;
}

sf::Vector2f HeadlessDemo::ballPosition()
{
    const Korvex::TransformComponent& ball = demo->getBallTransform();
    return ball.position + ball.positionDelta;
}

TallowinState& HeadlessDemo::state()
{
    return *demo;
}

} // namespace Tallowin
