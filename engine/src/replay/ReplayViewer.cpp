/*
 * Lets a person steer the playback of a recorded stream inside a running engine, by keys or by
 * direct calls. Speed, pause and single steps go straight to the engine, while a seek is only
 * noted in pendingSeek and carried out by beforeSteps, which plays the recording afresh up to the
 * target. watch has to come first, since it supplies the stream, the seed and the length that
 * seeks are held to. Once no playback runs, beforeSteps and afterStep bring the engine back to
 * normal pace, and drawOver paints the progress line and the input list.
 */
#include <Korvex/ReplayViewer.hpp>

#include <Korvex/DemoStream.hpp>
#include <Korvex/InputManager.hpp>
#include <Korvex/Logging.hpp>
#include <Korvex/ReplayPlayer.hpp>
#include <Korvex/State.hpp>
#include <Korvex/SystemFont.hpp>
#include <Korvex/TimeText.hpp>

#include <SFML/Graphics/Rect.hpp>
#include <SFML/System/String.hpp>

#include <algorithm>
#include <locale>
#include <utility>

namespace Korvex {
namespace {

// Where the texts sit: a margin from the window's edges, the progress line
// in the overlay's size, the inputs smaller.
constexpr float margin = 10.0f;
constexpr unsigned int progressSize = 16;
constexpr unsigned int inputsSize = 12;

void setUpText(sf::Text& text, unsigned int size)
{
    text.setFillColor(sf::Color(255, 255, 255, 255));
    text.setOutlineColor(sf::Color(0, 0, 0, 255));
    text.setOutlineThickness(1.0f);
    text.setCharacterSize(size);
}

} // namespace

std::string viewerTime(std::uint64_t steps, unsigned int stepsPerSecond)
{
    return durationText(steps, stepsPerSecond, 1);
}

ReplayViewer::ReplayViewer(Engine& runner, ReplayGame replayGame)
    : engine(runner), game(std::move(replayGame))
{
    setUpText(progress, progressSize);
    setUpText(inputs, inputsSize);
    // Headless, no font is looked for. drawOver draws nothing unless fontLoaded is set, so without
    // either font the texts wait for a successful loadFont call.
    if (!engine.isHeadless()) {
        std::string path = findSystemFont("DejaVu Sans Mono");
        if (path.empty())
            path = findSystemFont("Arial");
        if (!path.empty())
            loadFont(path);
    }
    engine.addCompanion(this);
}

// The engine must outlive the viewer, because it is still called here: first to drop the pointer
// registered in the constructor, then to undo a pause or speed the viewer may have left.
ReplayViewer::~ReplayViewer()
{
    engine.removeCompanion(this);
    toNormalPace();
}

// A failed load also clears fontLoaded after an earlier success, which stops the drawing. The
// texts refer to the font member rather than copy it, so it has to live as long as they do.
bool ReplayViewer::loadFont(const std::string& path)
{
    fontLoaded = font.loadFromFile(path);
    if (fontLoaded) {
        progress.setFont(font);
        inputs.setFont(font);
    } else {
        LOG(WARNING) << "Failed to load the replay viewer's font from \"" << path << "\"";
    }
    return fontLoaded;
}

// Starts no playback itself. The stream is walked once to count its steps, and a seek still
// pending is dropped because it was meant for the stream before.
void ReplayViewer::watch(std::string played, std::uint64_t playedSeed)
{
    stream = std::move(played);
    seed = playedSeed;
    totalSteps = DemoStream::walk(stream).steps;
    pendingSeek.reset();
}

bool ReplayViewer::isPlaying() const
{
    return engine.getInputManager().isPlaying();
}

void ReplayViewer::faster()
{
    setSpeed(std::min(getSpeed() + 1, fastest));
}

void ReplayViewer::slower()
{
    setSpeed(std::max(getSpeed() - 1, slowest));
}

void ReplayViewer::togglePause()
{
    // Outside a playback the engine runs: resuming is all there is to do.
    if (isPlaying() || engine.isPaused())
        engine.setPaused(!engine.isPaused());
}

void ReplayViewer::stepOnce()
{
    if (isPaused())
        engine.queueSingleStep();
}

// Turns the engine's ratio into a power of two by counting halvings: 8/1 passes 8, 4 and 2 and
// gives 3, while 1/4 gives -2. A ratio between powers rounds towards 1x, so 3/1 gives 1. Neither
// number may be zero.
int ReplayViewer::getSpeed() const
{
    const std::uint32_t numerator = engine.getSpeedNumerator();
    const std::uint32_t denominator = engine.getSpeedDenominator();
    int power = 0;
    for (std::uint32_t ratio = numerator / denominator; ratio > 1; ratio /= 2)
        ++power;
    for (std::uint32_t ratio = denominator / numerator; ratio > 1; ratio /= 2)
        --power;
    return power;
}

bool ReplayViewer::isPaused() const
{
    return engine.isPaused();
}

void ReplayViewer::setSpeed(int power)
{
    // The engine's speed is the viewer's: outside a playback it stays 1x.
    if (!isPlaying())
        return;
    if (power >= 0)
        engine.setSpeed(1u << power, 1);
    else
        engine.setSpeed(1, 1u << -power);
}

void ReplayViewer::toNormalPace()
{
    engine.setPaused(false);
    engine.setSpeed(1, 1);
}

// Only notes the target, held to the recording's length; a later call before the next beforeSteps
// replaces it. Without a stream there is nothing to play, so the call is ignored.
void ReplayViewer::seek(std::uint64_t step)
{
    if (stream.empty())
        return;
    pendingSeek = std::min(step, totalSteps);
}

// Counts from getPosition, which answers with a pending target, so quick presses add up: at step
// 100, two jumps of 50 end at 200. Going back stops at 0 instead of wrapping the unsigned
// position, and seek limits the way forward.
void ReplayViewer::seekBy(std::int64_t steps)
{
    const std::uint64_t from = getPosition();
    if (steps < 0)
        seek(from - std::min(from, static_cast<std::uint64_t>(-steps)));
    else
        seek(from + static_cast<std::uint64_t>(steps));
}

std::uint64_t ReplayViewer::getPosition() const
{
    if (pendingSeek)
        return *pendingSeek;
    return isPlaying() ? engine.getInputManager().getFrame() : totalSteps;
}

std::string ReplayViewer::progressLine() const
{
    std::string line = viewerTime(getPosition(), game.stepsPerSecond) + " / " +
                       viewerTime(totalSteps, game.stepsPerSecond) + "  ";
    // The speed is a power, so 2 reads as "4x", 0 as "1x" and -2 as "1/4x".
    const int speed = getSpeed();
    if (speed >= 0)
        line += std::to_string(1u << speed) + "x";
    else
        line += "1/" + std::to_string(1u << -speed) + "x";
    if (isPaused())
        line += "  paused";
    return line;
}

std::string ReplayViewer::inputsText()
{
    InputManager& input = engine.getInputManager();
    std::string text;
    for (const auto& [mode, id] : input.boundInputs()) {
        if (!text.empty())
            text += '\n';
        // While playing, the replayed value; an input the stream has not
        // named yet reads as the 0 it starts at.
        int value = 0;
        try {
            value = input.getSource(id, mode).value;
        } catch (const std::runtime_error&) {
            value = 0;
        }
        text += std::to_string(mode) + ':' + std::to_string(id) + '=' + std::to_string(value);
    }
    if (input.isPlaying() && input.getRecordMouse()) {
        const sf::Vector2i mouse = input.getMousePosition();
        text += std::string(text.empty() ? "" : "\n") + "mouse=(" + std::to_string(mouse.x) + ", " +
                std::to_string(mouse.y) + ')';
    }
    return text;
}

// F1 works with or without a playback; the other keys act only during one, so a live game's keys
// do not change the pace.
void ReplayViewer::onEvent(Engine&, const sf::Event& event)
{
    if (event.type != sf::Event::KeyPressed)
        return;
    if (event.key.code == sf::Keyboard::F1) {
        showInputs = !showInputs;
        return;
    }
    if (!isPlaying())
        return;
    switch (event.key.code) {
    case sf::Keyboard::Equal:
    case sf::Keyboard::Add:
        faster();
        break;
    case sf::Keyboard::Hyphen:
    case sf::Keyboard::Subtract:
        slower();
        break;
    case sf::Keyboard::P:
        togglePause();
        break;
    case sf::Keyboard::Period:
        stepOnce();
        break;
    case sf::Keyboard::LBracket:
        // The cast comes before the minus, so that the negation is done on a signed value.
        seekBy(-static_cast<std::int64_t>(jumpSteps()));
        break;
    case sf::Keyboard::RBracket:
        seekBy(static_cast<std::int64_t>(jumpSteps()));
        break;
    case sf::Keyboard::Home:
        seek(0);
        break;
    default:
        break;
    }
}

void ReplayViewer::beforeSteps(Engine&)
{
    if (pendingSeek) {
        const std::uint64_t target = *pendingSeek;
        // Cleared before seekNow runs, so that a seek asked for from within onRestart stays
        // pending instead of being wiped afterwards.
        pendingSeek.reset();
        seekNow(target);
    }
    // Checked here as well as in afterStep, so a pause left without a playback is lifted before
    // the steps.
    if (!isPlaying())
        toNormalPace();
}

// Even a seek forward builds a new player. onRestart receives that player's state before playTo
// runs, which lets its owner switch to the new state first.
void ReplayViewer::seekNow(std::uint64_t target)
{
    ReplayPlayer player(engine, ReplayPlayer::Start::afresh, game, stream, seed);
    if (onRestart)
        onRestart(player.state());
    player.playTo(target);
    // Past the end the playback is over, and with it the pause.
    if (!engine.getInputManager().isPlaying())
        toNormalPace();
}

void ReplayViewer::afterStep(Engine&)
{
    const bool playing = isPlaying();
    if (wasPlaying && !playing) {
        LOG(INFO) << "Playback ended";
        // The next playback, of the next recording, starts as the first
        // one did: nothing pressed during this one carries over.
    }
    // Remembering the last answer makes the end of a playback count once, on the step where it
    // changes from playing to not playing.
    wasPlaying = playing;
    // The game goes on live after a playback: at normal speed.
    if (!playing && (engine.isPaused() || engine.getSpeedNumerator() != engine.getSpeedDenominator()))
        toNormalPace();
}

void ReplayViewer::drawOver(Engine&, sf::RenderTarget& target)
{
    if (!fontLoaded)
        return;
    const sf::Vector2f size(target.getSize());
    if (isPlaying()) {
        progress.setString(sf::String(progressLine(), std::locale()));
        // The text is placed by its top, so its height comes off too: in a window 600 high, 600 -
        // 10 - 16 * 1.25 puts it at 570.
        progress.setPosition(margin, size.y - margin - static_cast<float>(progressSize) * 1.25f);
        target.draw(progress, sf::RenderStates::Default);
    }
    if (showInputs) {
        inputs.setString(sf::String(inputsText(), std::locale()));
        // Measured after setString, as the bounds depend on the text. They need not start at 0, so
        // left and top come off too: at width 800, with left 2 and width 100, x is 688 and the
        // text ends at 790.
        const sf::FloatRect bounds = inputs.getLocalBounds();
        inputs.setPosition(size.x - margin - bounds.left - bounds.width,
                           size.y - margin - bounds.top - bounds.height);
        target.draw(inputs, sf::RenderStates::Default);
    }
}

} // namespace Korvex
