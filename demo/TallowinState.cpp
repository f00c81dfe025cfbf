#include "TallowinState.hpp"

#include "ControllableBall.hpp"
#include "DemoInputs.hpp"

#include <Korvex/Engine.hpp>
#include <Korvex/Logging.hpp>
#include <Korvex/SpecializationSystem.hpp>
#include <Korvex/SystemFont.hpp>

#include <SFML/System/String.hpp>

#include <exception>
#include <ios>
#include <locale>
#include <memory>
#include <stdexcept>
#include <utility>

namespace Tallowin {

namespace {

// The centre of the demo's 800 × 600 window, fixed rather than taken from
// the window so that a recording replays the same whatever the window size.
const sf::Vector2f startPosition(400.0f, 300.0f);

} // namespace

TallowinState::TallowinState(Korvex::Engine* runner)
    : TallowinState(runner, runner && runner->isHeadless() ? std::string() : Korvex::findSystemFont("Arial"))
{
}

TallowinState::TallowinState(Korvex::Engine* runner, const std::string& fontPath) : WorldState(runner)
{
    world.addSystem<Korvex::SpecializationSystem>();
    world.addSystem<Korvex::TransformSystem>();

    ball = world.createEntity();
    world.attachComponent<Korvex::TransformComponent>(ball);
    world.attachComponent<Korvex::SpecializationComponent>(ball).setSpecialization(
        std::make_unique<ControllableBall>());
    world.registerEntity(ball);
    resetBall();

    // A headless engine draws nothing: no font to look for, nothing to warn about.
    if (!engine || !engine->isHeadless())
        loadFont(fontPath);
    if (fontLoaded)
        text.setFont(font);
    text.setFillColor(sf::Color(255, 255, 255, 255));
    text.setOutlineColor(sf::Color(0, 0, 0, 255));
    text.setOutlineThickness(1.0f);
    text.setCharacterSize(16);
}

TallowinState::~TallowinState()
{
    // The input manager outlives its states; it must not be left holding a
    // pointer to the stream that goes with this one.
    if (!engine)
        return;
    Korvex::InputManager& input = engine->getInputManager();
    try {
        if (input.isRecording())
            input.stopRecording();
        if (input.isPlaying())
            input.stopPlayback();
    } catch (const std::exception& error) {
        // Either stop leaves the manager idle even when it fails; a destructor
        // must not throw.
        LOG(WARNING) << "While closing the demo stream: " << error.what();
    }
}

void TallowinState::loadFont(const std::string& path)
{
    if (path.empty()) {
        LOG(WARNING) << "No font found for the overlay; it stays empty";
        return;
    }
    fontLoaded = font.loadFromFile(path);
    if (!fontLoaded)
        LOG(WARNING) << "Failed to load the overlay's font from \"" << path << "\"; the overlay stays empty";
}

void TallowinState::update(sf::Time dt)
{
    Korvex::InputManager& input = engine->getInputManager();

    // A playback the game asked for waits for the focus: without it the ball
    // would stand still while the stream runs on.
    if (streamToPlay && input.hasFocus()) {
        if (input.isRecording())
            input.stopRecording();
        // Opened at its end: the write position is where the overlay reads
        // the size from.
        recording = std::stringstream(std::move(*streamToPlay), std::ios::in | std::ios::out | std::ios::ate);
        streamToPlay.reset();
        startPlayback(input, seedToPlay);
        phase = 2;
    } else {
        checkTriggers(input);
    }

    WorldState::update(dt);

    // Waiting means the ball sits at the start. An arrow held through the
    // restart has just moved it, though no recording holds that move; the
    // recording starts with the next step that sees the arrow, from here.
    if (phase == 0)
        resetBall();
}

void TallowinState::checkTriggers(Korvex::InputManager& input)
{
    const bool pressed = input.getInputDelta(button) == 1;
    bool moved = false;
    if (phase == 0)
        moved = input.getInput(horizontalAxis) != 0 || input.getInput(verticalAxis) != 0;
    const bool ended = phase == 2 && !input.isPlaying();
    if (!pressed && !moved && !ended)
        return;

    switch (phase) {
    case 0:
        input.startRecording(recording, false);
        break;
    case 1:
        input.stopRecording();
        if (onRecordingStopped) {
            const Korvex::TransformComponent& transform = ballTransform();
            onRecordingStopped(recording.str(), transform.position + transform.positionDelta);
        }
        startPlayback(input, input.getSeed());
        break;
    case 2:
        input.stopPlayback();
        break;
    case 3:
        recording = std::stringstream();
        resetBall();
        break;
    }
    phase = (phase + 1) % 4;
}

void TallowinState::draw(float alpha, sf::RenderTarget& target)
{
    world.draw(alpha, target);

    std::stringstream overlay;
    switch (phase) {
    case 0:
        overlay << "Use arrow keys to move the ball.\n"
                << "Recording will start as soon as you move the ball or press SPACE.";
        break;
    case 1:
        overlay << "Recording in progress.\n"
                << "Use arrow keys to move the ball.\n"
                << "Press SPACE to stop recording and play it back.";
        break;
    case 2:
        overlay << "Playing back recording...";
        break;
    case 3:
        overlay << "Recording finished.\n"
                << "Press SPACE to restart.";
        break;
    }
    overlay << "\nReplay file is " << getRecordingSize() << " bytes.";

    text.setPosition(10.0f, 10.0f);
    text.setString(sf::String(overlay.str(), std::locale()));
    target.draw(text, sf::RenderStates::Default);
}

void TallowinState::startPlayback(Korvex::InputManager& input, std::uint64_t seed)
{
    resetBall();
    recording.seekg(0);
    input.startPlayback(recording, seed);
}

void TallowinState::playStream(std::string stream, std::uint64_t seed)
{
    streamToPlay = std::move(stream);
    seedToPlay = seed;
}

std::string TallowinState::getName()
{
    return "TallowinState";
}

void TallowinState::resetBall()
{
    Korvex::TransformComponent& transform = ballTransform();
    transform.position = startPosition;
    transform.positionDelta = sf::Vector2f(0.0f, 0.0f);
    transform.skipInterpolation = false;
}

std::size_t TallowinState::getRecordingSize() const
{
    // The overlay asks every frame; str() would copy the whole recording each
    // time. The stream is only ever appended to, so its write position is its
    // length, and asking the buffer ignores the stream's eof and fail flags
    // that playing back leaves on it.
    const auto end = recording.rdbuf()->pubseekoff(0, std::ios_base::cur, std::ios_base::out);
    return static_cast<std::size_t>(static_cast<std::streamoff>(end));
}

std::string TallowinState::getRecordingBytes() const
{
    return recording.str();
}

const Korvex::TransformComponent& TallowinState::getBallTransform()
{
    return ballTransform();
}

Korvex::TransformComponent& TallowinState::ballTransform()
{
    // The ball and its transform live as long as the state; should that ever
    // break, say so rather than write through null.
    Korvex::Entity* entity = world.getEntity(ball);
    Korvex::TransformComponent* transform =
        entity != nullptr ? entity->getComponent<Korvex::TransformComponent>() : nullptr;
    if (transform == nullptr)
        throw std::logic_error("TallowinState: the ball has no transform");
    return *transform;
}

} // namespace Tallowin
