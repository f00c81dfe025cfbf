#include <Korvex/State.hpp>

namespace Korvex {

State::State(Engine* runner) : engine(runner) {}

State::~State() = default;

void State::activate() {}

void State::deactivate() {}

void State::update(sf::Time dt)
{
    // Calling a task while push_back reallocates the vector would move the
    // very callable that is running; tasks added from inside a task therefore
    // wait in a side list and join after the pass.
    runningTasks = true;
    struct EndOfPass {
        State& state;
        ~EndOfPass()
        {
            state.runningTasks = false;
            for (Task& task : state.tasksAddedWhileRunning)
                state.tasks.push_back(std::move(task));
            state.tasksAddedWhileRunning.clear();
        }
    } endOfPass{*this};

    for (std::size_t i = 0; i < tasks.size();) {
        if (tasks[i](dt))
            tasks.erase(tasks.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
}

void State::addTask(Task task)
{
    if (runningTasks)
        tasksAddedWhileRunning.push_back(std::move(task));
    else
        tasks.push_back(std::move(task));
}

} // namespace Korvex
