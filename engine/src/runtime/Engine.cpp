#include <Korvex/Engine.hpp>
#include <Korvex/Logging.hpp>

#include "platform/Display.hpp"
#include "platform/PrintScreenKey.hpp"

#include <SFML/Graphics/Image.hpp>
#include <SFML/System/Sleep.hpp>
#include <SFML/Window/ContextSettings.hpp>
#include <SFML/Window/VideoMode.hpp>

#include <boost/filesystem.hpp>
#include <boost/format.hpp>

#include <stdexcept>
#include <string>

namespace Korvex {

Engine::StackOperation::~StackOperation() = default;

Engine::FrameCompanion::~FrameCompanion() = default;
void Engine::FrameCompanion::beforeSteps(Engine&) {}
void Engine::FrameCompanion::onEvent(Engine&, const sf::Event&) {}
void Engine::FrameCompanion::afterStep(Engine&) {}
void Engine::FrameCompanion::drawOver(Engine&, sf::RenderTarget&) {}

namespace {

// Sets one of the engine's flags for a scope; nested scopes leave it as
// they found it.
class BusyScope {
  public:
    explicit BusyScope(bool& marked) : flag(marked), before(marked) { flag = true; }
    ~BusyScope() { flag = before; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

  private:
    bool& flag;
    bool before;
};

} // namespace

Engine::Push::Push(std::unique_ptr<State> pushed) : state(std::move(pushed)) {}

void Engine::Push::execute(Engine* engine)
{
    if (!engine->states.empty()) {
        State& previous = *engine->states.top();
        LOG(TRACE) << "Deactivating " << previous.getName();
        previous.deactivate();
    }
    state->engine = engine;
    LOG(INFO) << "Pushing " << state->getName();
    engine->states.push(std::move(state));

    State& top = *engine->states.top();
    LOG(TRACE) << "Activating " << top.getName();
    top.activate();
}

namespace {

// The most steps per second whose step still lasts a whole microsecond, the
// unit time is kept in. A step of none never uses up the accumulator.
constexpr unsigned int maxTickRate = 1000000;

} // namespace

Engine::Engine(sf::Vector2<int> logicalSize, const std::string& title, float scale, unsigned int tickRate,
               bool withoutWindow, bool oneStepPerFrame, unsigned int antialiasingLevel)
{
    // Checked before the window opens, so a refused engine shows nothing.
    if (tickRate == 0 || tickRate > maxTickRate)
        throw std::runtime_error("Cannot step at a tick rate of " + std::to_string(tickRate) +
                                 " per second; it must be 1 to " + std::to_string(maxTickRate));

    inputManager.setRandom(&random);

    const auto width = static_cast<unsigned int>(static_cast<float>(logicalSize.x) * scale);
    const auto height = static_cast<unsigned int>(static_cast<float>(logicalSize.y) * scale);

    if (!withoutWindow) {
        // SFML ends the process when it cannot open the display: asked
        // first, a game's start fails as any other, in its own handler.
        const std::string problem = platform::displayProblem();
        if (!problem.empty())
            throw std::runtime_error("Cannot open a window: " + problem);
        stopSignals = std::make_unique<StopSignals>();
        sf::ContextSettings settings;
        settings.antialiasingLevel = antialiasingLevel;
        window = std::make_unique<sf::RenderWindow>(sf::VideoMode(width, height, 32), title, sf::Style::Close,
                                                    settings);
        LOG(INFO) << "Initialized window at size " << logicalSize.x << "x" << logicalSize.y;

        // Default context settings: no depth buffer, as a 2D target needs none.
        renderTexture = std::make_unique<sf::RenderTexture>();
        if (!renderTexture->create(static_cast<unsigned int>(logicalSize.x),
                                   static_cast<unsigned int>(logicalSize.y), sf::ContextSettings()))
            throw std::runtime_error("Failed to create render target!");
        sprite.setTexture(renderTexture->getTexture(), false);
        inputManager.setWindow(window.get());
        printScreenKey = std::make_unique<platform::PrintScreenKey>();
    }

    timeStep = sf::seconds(1.0f / static_cast<float>(tickRate));
    headless = withoutWindow;
    stepPerFrame = oneStepPerFrame;
    size = logicalSize;
    sprite.setScale(scale, scale);
}

Engine::~Engine()
{
    LOG(INFO) << "Cleaning up resources";
    // Textures and sounds need the window's context while they are released.
    textures.clear();
    soundBuffers.clear();
}

void Engine::tick()
{
    // Started before the clock is read, so the time the first update takes
    // counts towards this frame like any other work.
    begin();
    // In step-per-frame mode real time plays no part, so the clock is left alone.
    advance(stepPerFrame ? sf::Time::Zero : clock.restart());
    pace();
}

void Engine::setFramePacing(FramePacing pacing)
{
    framePacing = pacing;
    if (pacing == FramePacing::unbounded && pacer) {
        window->setVerticalSyncEnabled(false);
        pacer.reset();
    }
}

void Engine::pace()
{
    if (headless || framePacing == FramePacing::unbounded)
        return;
    if (!pacer) {
        pacer = std::make_unique<FramePacer>(platform::displayRefreshRate());
        window->setVerticalSyncEnabled(true);
        pacingClock.restart();
        LOG(INFO) << "Pacing frames to the display at " << pacer->getRate()
                  << " a second: by vertical sync while it holds them back, else by a cap";
    }
    const FramePacer::Mode before = pacer->getMode();
    const sf::Time wait = pacer->frameShown(pacingClock.getElapsedTime());
    if (pacer->getMode() != before) {
        window->setVerticalSyncEnabled(false);
        LOG(INFO) << "Vertical sync does not pace the frames here; capping them at " << pacer->getRate()
                  << " a second";
    }
    if (wait > sf::Time::Zero)
        sf::sleep(wait);
}

void Engine::advance(sf::Time elapsed)
{
    if (stopSignals && !stopSignalSeen && StopSignals::received() != 0) {
        stopSignalSeen = true;
        LOG(INFO) << "Received " << StopSignals::name(StopSignals::received()) << "; ending";
        running = false;
    }
    companions.forEach([this](FrameCompanion* companion) { companion->beforeSteps(*this); });
    begin();

    if (paused) {
        // A single step consumes no real time: the fraction the accumulator
        // holds stays for when stepping resumes.
        if (singleSteps > 0) {
            --singleSteps;
            step();
            accumulator += timeStep;
        } else {
            drainEvents();
        }
    } else if (stepPerFrame) {
        step();
    } else {
        if (elapsed > maxFrameTime)
            elapsed = maxFrameTime;
        accumulator += scaled(elapsed);
        {
            const BusyScope owing(consuming);
            while (accumulator >= timeStep && !paused)
                step();
        }
        // Paused inside the loop, the frame still owes whole steps: owed
        // while paused they would be drawn as an interpolation past the
        // latest step, and run all at once on resuming.
        if (paused && accumulator >= timeStep)
            accumulator = sf::microseconds(accumulator.asMicroseconds() % timeStep.asMicroseconds());
    }
    if (!paused)
        singleSteps = 0;

    if (!headless) {
        const BusyScope drawing(busy);
        const float alpha = interpolationAlpha();
        renderTexture->clear(sf::Color(0, 0, 0, 255));
        topState().draw(alpha, *renderTexture);
        companions.forEach([this](FrameCompanion* companion) { companion->drawOver(*this, *renderTexture); });
        renderTexture->display();

        window->clear(sf::Color(0, 0, 0, 255));
        window->draw(sprite, sf::RenderStates::Default);
        window->display();
    }

    ++frameCount;
}

void Engine::begin()
{
    if (started)
        return;
    const BusyScope updating(busy);
    applyStackOperations().update(timeStep);
    started = true;
}

float Engine::interpolationAlpha() const
{
    // Step-per-frame mode never feeds the accumulator, so it only falls;
    // a negative remainder means the simulation is not behind at all.
    if (accumulator <= sf::Time::Zero)
        return 0.0f;
    return accumulator.asSeconds() / timeStep.asSeconds();
}

void Engine::step()
{
    runStep(false, true);
}

void Engine::simulateStep(bool windowEvents)
{
    begin();
    runStep(true, windowEvents);
}

void Engine::runStep(bool simulated, bool windowEvents)
{
    const BusyScope stepping(busy);
    topState().preUpdate();
    ++stepCount;
    State& top = applyStackOperations();
    if (simulated && (headless || !windowEvents))
        inputManager.update();
    else
        handleEvents();
    top.update(timeStep);
    if (!simulated)
        accumulator -= timeStep;
    stepObservers.forEach([this](StepObserver& observer) { observer(*this); });
    companions.forEach([this](FrameCompanion* companion) { companion->afterStep(*this); });
}

Engine::StepObserverId Engine::addStepObserver(StepObserver observer)
{
    return stepObservers.add(std::move(observer));
}

bool Engine::removeStepObserver(StepObserverId id)
{
    return stepObservers.remove(id);
}

void Engine::addCompanion(FrameCompanion* companion)
{
    if (companion)
        companions.add(companion);
}

bool Engine::removeCompanion(FrameCompanion* companion)
{
    return companions.removeValue(companion);
}

sf::Time Engine::scaled(sf::Time elapsed)
{
    if (speedNumerator == speedDenominator)
        return elapsed;
    // The part of a microsecond the division drops is carried to the next
    // frame: dropped each frame, 1/8x would run slow for good. At most
    // 250 ms times 2^32 in microseconds: well inside 64 bits.
    const sf::Int64 scaledTime =
        elapsed.asMicroseconds() * static_cast<sf::Int64>(speedNumerator) + speedRemainder;
    speedRemainder = scaledTime % static_cast<sf::Int64>(speedDenominator);
    return sf::microseconds(scaledTime / static_cast<sf::Int64>(speedDenominator));
}

void Engine::setSpeed(std::uint32_t numerator, std::uint32_t denominator)
{
    if (numerator == 0 || denominator == 0)
        throw std::invalid_argument("A speed needs a numerator and a denominator above 0");
    // Game time owed to this frame at the old speed is real time owed; owed
    // at the new one it is that much real time at the new rate. Outside a
    // frame's steps what is owed is the fraction of a step the picture is
    // drawn ahead by: rescaled, it could come to more than a step, drawn
    // past the latest one while nothing steps (paused, or until the next
    // frame), and the picture would jump at each change of speed.
    const sf::Int64 owed = accumulator.asMicroseconds();
    if (owed > 0 && consuming) {
        const sf::Int64 real = owed * static_cast<sf::Int64>(speedDenominator) / speedNumerator;
        accumulator = sf::microseconds(real * static_cast<sf::Int64>(numerator) / denominator);
    }
    speedNumerator = numerator;
    speedDenominator = denominator;
    speedRemainder = 0;
}

void Engine::resetStates()
{
    if (busy)
        throw std::logic_error("The state stack cannot be reset while a state's step, update or draw runs");
    if (inputManager.isRecording())
        inputManager.stopRecording();
    if (inputManager.isPlaying())
        inputManager.stopPlayback();
    // The queued states first: none of them is on the stack yet.
    while (!stackOperations.empty())
        stackOperations.pop();
    while (!states.empty())
        states.pop();
    inputManager.unbindAll();
    started = false;
}

void Engine::handleEvent(const sf::Event& event)
{
    if (event.type == sf::Event::Closed ||
        (event.type == sf::Event::KeyPressed && event.key.code == sf::Keyboard::Escape))
        running = false;
}

void Engine::handleEvents()
{
    if (headless)
        return;

    drainEvents();

    inputManager.update();

    // The key is read off the whole display: held in another program's
    // window, it is not meant for this one.
    if (window->hasFocus() && printScreenKey->isDown())
        saveScreenshot();
}

void Engine::drainEvents()
{
    if (headless)
        return;
    sf::Event event;
    while (window->pollEvent(event)) {
        companions.forEach([this, &event](FrameCompanion* companion) { companion->onEvent(*this, event); });
        handleEvent(event);
    }
}

void Engine::saveScreenshot()
{
    if (!window)
        throw std::runtime_error("Cannot save a screenshot without a window (the engine is headless)");

    std::string name;
    int number = 0;
    do {
        name = (boost::format("screenshot%1%.png") % number).str();
        ++number;
    } while (boost::filesystem::exists(boost::filesystem::path(name)));

    const sf::Vector2u windowSize = window->getSize();
    sf::Texture texture;
    texture.create(windowSize.x, windowSize.y);
    texture.update(*window);
    const sf::Image image = texture.copyToImage();

    if (image.saveToFile(name))
        LOG(INFO) << "Saved screenshot to \"" << name << "\"";
    else
        LOG(WARNING) << "Failed to save screenshot to \"" << name << "\"";
}

State& Engine::applyStackOperations()
{
    while (!stackOperations.empty()) {
        // Out of the queue before it runs: an operation that throws must not
        // run again at the next call, when its state may already be on the
        // stack and the operation left holding nothing.
        const std::unique_ptr<StackOperation> operation = std::move(stackOperations.front());
        stackOperations.pop();
        operation->execute(this);
    }
    return topState();
}

State& Engine::topState()
{
    if (states.empty())
        throw std::runtime_error("No State left in the stack!");
    return *states.top();
}

} // namespace Korvex
