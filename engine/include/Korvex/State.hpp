#pragma once

#include <SFML/Graphics/RenderTarget.hpp>
#include <SFML/System/Time.hpp>

#include <functional>
#include <string>
#include <vector>

namespace Korvex {

class Engine;

/// One screen of a game on the engine's state stack.
///
/// A state is created by Engine::pushState(), which runs its constructor at
/// once but puts it on the stack only at the start of the next step (or, before
/// the first frame, at the start of the first tick). From then on, while it is
/// the top of the stack, the engine calls preUpdate() and update() once per
/// fixed step and draw() once per frame. States below the top get no calls.
/// States are never popped; they live until the engine is destroyed.
class State {
  public:
    /// A piece of work run once per update with the step's time; returns true
    /// when it is finished and may be discarded.
    using Task = std::function<bool(sf::Time)>;

    /// Creates the state for the given engine (not owned).
    explicit State(Engine* runner);
    virtual ~State();

    State(const State&) = delete;
    State& operator=(const State&) = delete;

    /// Called right after the state became the top of the stack.
    virtual void activate();

    /// Called on the top state right before another state is pushed over it.
    virtual void deactivate();

    /// One fixed step. Runs the task list; overrides do their own work first
    /// and then call this version.
    virtual void update(sf::Time dt);

    /// Called at the start of every step, before queued stack operations apply.
    virtual void preUpdate() = 0;

    /// Draws the state. alpha is the fraction of a step by which real time is
    /// ahead of the simulation, in [0, 1).
    virtual void draw(float alpha, sf::RenderTarget& target) = 0;

    /// The state's name, as the stack's log messages show it.
    virtual std::string getName() = 0;

    /// Appends a task. A task added while the task list is running (from
    /// inside a task) first runs in the next update.
    virtual void addTask(Task task);

    /// The engine that runs this state.
    Engine* getEngine() const { return engine; }

  protected:
    /// The engine that runs this state; set again just before the push
    /// executes. Not owned.
    Engine* engine;

  private:
    friend class Engine;

    std::vector<Task> tasks;
    std::vector<Task> tasksAddedWhileRunning;
    bool runningTasks = false;
};

} // namespace Korvex
