#pragma once

#include <Korvex/FramePacer.hpp>
#include <Korvex/HookList.hpp>
#include <Korvex/InputManager.hpp>
#include <Korvex/Random.hpp>
#include <Korvex/State.hpp>
#include <Korvex/StopSignals.hpp>

#include <SFML/Audio/SoundBuffer.hpp>
#include <SFML/Graphics/RenderTexture.hpp>
#include <SFML/Graphics/RenderWindow.hpp>
#include <SFML/Graphics/Sprite.hpp>
#include <SFML/Graphics/Texture.hpp>
#include <SFML/System/Clock.hpp>
#include <SFML/System/Time.hpp>
#include <SFML/System/Vector2.hpp>
#include <SFML/Window/Event.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <queue>
#include <stack>
#include <string>
#include <utility>

namespace Korvex {

namespace platform {
class PrintScreenKey;
class SnapshotReader;
class SnapshotWriter;
}

/// Runs a game: owns the window, the render texture the states draw into, the
/// input manager and the state stack, and drives them in fixed steps.
///
/// Construct it, queue the first state with pushState(), set `running` and
/// call tick() until `running` is cleared (Escape, the window's close button,
/// or a stop signal: see StopSignals). The first tick applies the queued
/// state and updates it once before any regular step; after that each tick
/// consumes the real time that has passed (at most 250 ms) in steps of
/// 1/tickRate seconds and then draws the top state once, interpolated by how
/// far real time is ahead. A windowed engine's ticks are paced to the
/// display (see FramePacer), so a game that waits for the player keeps the
/// processor as idle as the picture allows.
class Engine {
  public:
    /// A deferred change of the state stack, applied at the start of a step.
    class StackOperation {
      public:
        virtual ~StackOperation();
        /// Performs the operation on the engine's stack.
        virtual void execute(Engine* engine) = 0;
    };

    /// Puts a state on top of the stack.
    class Push : public StackOperation {
      public:
        /// Takes ownership of the state to push.
        explicit Push(std::unique_ptr<State> pushed);
        /// Deactivates the old top, pushes the state and activates it.
        void execute(Engine* engine) override;

      private:
        std::unique_ptr<State> state;
    };

    /// Rides along with the engine's frames without being a state: sees the
    /// window's events, may rebuild the state stack between frames, and draws
    /// over whatever the states drew. A replay viewer is one. Every hook does
    /// nothing by default.
    class FrameCompanion {
      public:
        virtual ~FrameCompanion();
        /// At the start of every frame, before begin() and the frame's steps,
        /// outside any state's code: the one point at which resetStates() may
        /// be called.
        virtual void beforeSteps(Engine& engine);
        /// Every window event the engine drains, before its own
        /// handleEvent(). Steps simulated without events drain none.
        virtual void onEvent(Engine& engine, const sf::Event& event);
        /// At the end of every step, after the step observers.
        virtual void afterStep(Engine& engine);
        /// After the top state drew the frame, on the same target.
        virtual void drawOver(Engine& engine, sf::RenderTarget& target);
    };

    /// Opens a window of logicalSize × scale pixels (unless withoutWindow)
    /// with a render texture of the logical size. tickRate is the number of
    /// fixed steps per second. withoutWindow makes the engine headless: no
    /// window, events, input or drawing; oneStepPerFrame makes every tick run
    /// exactly one step. A windowed engine catches the stop signals
    /// (StopSignals) for as long as it exists.
    /// Throws std::runtime_error "Failed to create render target!" when the
    /// render texture cannot be made, and, before any window opens, when
    /// tickRate is 0 or above 1000000 (a step must last a whole microsecond)
    /// and when no window can be opened on the display ("Cannot open a
    /// window: no X server answers at the display \":9\"").
    Engine(sf::Vector2<int> logicalSize, const std::string& title, float scale, unsigned int tickRate,
           bool withoutWindow = false, bool oneStepPerFrame = false, unsigned int antialiasingLevel = 0);

    /// Releases the registries, closes the window and destroys the states,
    /// top down, without deactivating them.
    virtual ~Engine();

    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    /// One frame: the steps that real time calls for, then one draw, then,
    /// unless the frames are unbounded, the wait that paces them to the
    /// display. A headless engine's ticks are not paced.
    virtual void tick();

    /// How a windowed engine's ticks are paced.
    enum class FramePacing {
        /// To the display: by vertical sync where it paces frames, else by
        /// a cap at the display's refresh rate (60 when it cannot be told).
        display,
        /// Not at all: as many frames as the machine can draw (benchmarks,
        /// and tests that tick a window through thousands of frames).
        unbounded,
    };

    /// Sets how ticks are paced from the next one on (display by default).
    void setFramePacing(FramePacing pacing);
    /// How ticks are paced.
    FramePacing getFramePacing() const { return framePacing; }

    /// One fixed step of the top state.
    virtual void step();

    /// The first tick's initial update: applies the queued stack operations
    /// and updates the new top state once. Only the first call does anything;
    /// tick(), advance() and simulateStep() make it themselves.
    void begin();

    /// One fixed step in step()'s order, with the input manager's update even
    /// when the engine is headless: what replays are played and checked with,
    /// without a window, as fast as the machine allows. A windowed engine
    /// handles its events as step() does. Starts the engine as the first
    /// tick would when no tick has run yet. Consumes no real time: the
    /// accumulator is left as it is.
    ///
    /// With windowEvents false the window's events stay queued and the input
    /// manager is updated without them (no screenshot either): what a replay
    /// viewer seeks with, many thousand steps between two frames.
    void simulateStep(bool windowEvents = true);

    /// Called at the end of every step, after the top state's update.
    using StepObserver = std::function<void(Engine& engine)>;
    /// Names an added step observer, for removeStepObserver().
    using StepObserverId = HookList<StepObserver>::Id;

    /// Adds what is called at the end of every step (step() and
    /// simulateStep()), after the observers added before it. The replay
    /// service takes its checkpoints here. An observer may add and remove
    /// observers, itself included, while it is called (see HookList).
    StepObserverId addStepObserver(StepObserver observer);
    /// Removes the observer added as `id`; false when there is none.
    bool removeStepObserver(StepObserverId id);

    /// Adds a companion (not owned) after the ones added before; each is
    /// called in that order. It must outlive the engine or be removed first;
    /// null adds nothing.
    void addCompanion(FrameCompanion* companion);
    /// Removes the companion; false when it was not added.
    bool removeCompanion(FrameCompanion* companion);

    /// Game time per real time, as numerator / denominator (1 / 1 by
    /// default): at 4 / 1 a frame runs four times the steps real time calls
    /// for, at 1 / 4 a quarter. A step stays one time step of game time, so
    /// what the states compute does not change. Changed inside one of the
    /// steps a running frame owes, the game time the frame still owes is
    /// rescaled to the new speed; changed anywhere else (between frames,
    /// while paused, in a single step) it is left as it is: less than a
    /// step, which the picture is drawn ahead by, so the picture stays put.
    /// Throws std::invalid_argument for a zero numerator or denominator.
    void setSpeed(std::uint32_t numerator, std::uint32_t denominator);
    /// The speed's numerator.
    std::uint32_t getSpeedNumerator() const { return speedNumerator; }
    /// The speed's denominator.
    std::uint32_t getSpeedDenominator() const { return speedDenominator; }

    /// Pauses or resumes stepping. A paused engine still drains the window's
    /// events every frame (the companion and handleEvent() see them; the
    /// input manager is not updated) and still draws. Paused inside a step,
    /// the frame runs no further step.
    void setPaused(bool pause) { paused = pause; }
    /// Whether stepping is paused.
    bool isPaused() const { return paused; }
    /// While paused, has the next frame run one step (each call one more).
    void queueSingleStep() { ++singleSteps; }

    /// Starts the engine afresh between frames: ends the input manager's
    /// recording or playback, destroys the queued stack operations and the
    /// states (top down, without deactivating them), removes every input
    /// binding, and lets the next begin() update the next top state as the
    /// first tick does. Throws std::logic_error inside a step or a draw,
    /// where a state's own code is still running.
    void resetStates();

    /// Reacts to one window event: a close request or Escape clears `running`.
    virtual void handleEvent(const sf::Event& event);

    /// Drains the window's events, updates the input manager and saves a
    /// screenshot while Print Screen is down and the window has the focus.
    /// Does nothing when headless.
    void handleEvents();

    /// Drains the window's events alone, to the companion and handleEvent().
    /// Does nothing when headless.
    void drainEvents();

    /// Saves the window's content as screenshotN.png in the working directory,
    /// N being the first free number. Throws std::runtime_error, writing
    /// nothing, when the engine is headless.
    void saveScreenshot();

    /// The engine's input system.
    InputManager& getInputManager() { return inputManager; }

    /// The random generator for everything a game must replay: its
    /// simulation draws every random number from here, and nothing else
    /// does. The input manager seeds it afresh for each recording and with
    /// the recording's seed for its playback (InputManager::startRecording()),
    /// so the draws replay with the inputs. Seeded with 0 until then.
    /// Effects that no replay needs to repeat (a flicker drawn between steps)
    /// take a generator of their own, so as not to use up this one's numbers.
    Random& getRandom() { return random; }

    /// Writes the engine's share of a running game to `out`: the step
    /// count, the random generator and the input manager
    /// (InputManager::save()); the game's states write their own
    /// (ReplayGame::save). Throws std::runtime_error while recording.
    void save(SnapshotWriter& out) const;

    /// Puts back what save() wrote. Throws SnapshotError, changing nothing,
    /// for bytes it cannot take (InputManager::restore()).
    void restore(SnapshotReader& in);

    /// Creates a state of type T now, constructed with this engine followed
    /// by `arguments`, and queues its push; it becomes the top at the start
    /// of the next step. Returns the new state, which the queue owns until
    /// the push executes.
    template <class T, class... Arguments> T* pushState(Arguments&&... arguments);

    /// Applies and discards every queued stack operation, then returns the top.
    ///
    /// An operation that throws is discarded all the same and the exception
    /// passes on; the operations queued behind it wait for the next call. A
    /// push that fails before its state is on the stack (in the old top's
    /// deactivate() or the state's getName()) destroys the state with it and
    /// leaves the old top in place; a state whose activate() throws stays on
    /// top of the stack, as pushed, and is not activated again.
    State& applyStackOperations();

    /// The top of the stack. Throws std::runtime_error "No State left in the
    /// stack!" when the stack is empty.
    State& topState();

    /// One frame as if `elapsed` real time had passed since the last one.
    /// tick() calls it with the time measured by the engine's clock; tests
    /// and tools may call it with chosen times. Never paced. A windowed
    /// engine that has received a stop signal clears `running` here, once,
    /// logging "Received SIGTERM; ending" (or the signal's name), and still
    /// runs the frame.
    void advance(sf::Time elapsed);

    /// Length of one fixed step.
    sf::Time getTimeStep() const { return timeStep; }
    /// Real time not yet consumed by steps.
    sf::Time getAccumulator() const { return accumulator; }
    /// Number of ticks run so far.
    std::uint32_t getFrameCount() const { return frameCount; }
    /// Number of steps run so far (the first tick's initial update excluded).
    std::uint32_t getStepCount() const { return stepCount; }
    /// Whether the engine runs without a window.
    bool isHeadless() const { return headless; }
    /// The window, or null when headless.
    sf::RenderWindow* getWindow() { return window.get(); }
    /// The off-screen target of the logical size that the states draw into,
    /// or null when headless.
    sf::RenderTexture* getRenderTexture() { return renderTexture.get(); }
    /// The sprite that shows the render texture in the window.
    const sf::Sprite& getSprite() const { return sprite; }

    /// The caller loops on tick() while this is set; the engine clears it on
    /// a close request, Escape or a stop signal.
    bool running = false;

  private:
    /// Interpolation factor for this frame's draw, in [0, 1).
    float interpolationAlpha() const;
    /// One step; a simulated one updates the input manager when headless (or
    /// without window events) and leaves the accumulator alone.
    void runStep(bool simulated, bool windowEvents);
    /// The real time a frame consumes, in game time at the current speed.
    sf::Time scaled(sf::Time elapsed);
    /// Waits as the frame pacing asks, after a tick.
    void pace();

    InputManager inputManager;
    Random random;
    std::map<std::string, sf::Texture> textures;
    std::map<std::string, sf::SoundBuffer> soundBuffers;
    sf::Clock clock;
    sf::Time accumulator = sf::Time::Zero;
    sf::Time maxFrameTime = sf::seconds(0.25f);
    sf::Time timeStep = sf::Time::Zero;
    std::uint32_t frameCount = 0;
    std::uint32_t stepCount = 0;
    // Destroys its states from the top down, the reverse of how they came.
    struct StateStack : std::stack<std::unique_ptr<State>, std::deque<std::unique_ptr<State>>> {
        StateStack() = default;
        StateStack(const StateStack&) = delete;
        StateStack& operator=(const StateStack&) = delete;
        ~StateStack()
        {
            while (!empty())
                pop();
        }
    };

    StateStack states;
    std::queue<std::unique_ptr<StackOperation>> stackOperations;
    HookList<StepObserver> stepObservers;
    HookList<FrameCompanion*> companions;
    std::uint32_t speedNumerator = 1;
    std::uint32_t speedDenominator = 1;
    // Scaled microseconds not yet a whole one, times the denominator.
    sf::Int64 speedRemainder = 0;
    std::uint32_t singleSteps = 0;
    bool paused = false;
    // Set while a state's code may run (a step, the first update, a draw):
    // the stack must not be rebuilt under it.
    bool busy = false;
    // Set while the frame's steps consume the time it owes: only then is
    // the time owed rescaled to a new speed.
    bool consuming = false;
    bool started = false;
    bool headless = false;
    bool stepPerFrame = false;
    sf::Vector2<int> size;
    sf::Sprite sprite;
    // Held by pointer: even an empty SFML texture opens a graphics context,
    // and a headless engine must run where there is no display at all.
    std::unique_ptr<sf::RenderTexture> renderTexture;
    std::unique_ptr<sf::RenderWindow> window;
    std::unique_ptr<platform::PrintScreenKey> printScreenKey;
    FramePacing framePacing = FramePacing::display;
    // Made at the first paced tick: the display's rate is asked once.
    std::unique_ptr<FramePacer> pacer;
    sf::Clock pacingClock;
    std::unique_ptr<StopSignals> stopSignals;
    bool stopSignalSeen = false;
};

template <class T, class... Arguments> T* Engine::pushState(Arguments&&... arguments)
{
    auto state = std::make_unique<T>(this, std::forward<Arguments>(arguments)...);
    T* created = state.get();
    stackOperations.push(std::make_unique<Push>(std::move(state)));
    return created;
}

} // namespace Korvex
