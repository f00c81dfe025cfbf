#include <Korvex/Engine.hpp>
#include <Korvex/Logging.hpp>
#include <Korvex/WorldState.hpp>

// The logging library's classes differ with its crash-log feature, which the
// engine is built with; a game that includes the header must see it too.
#if !defined(ELPP_FEATURE_CRASH_LOG)
#error "Korvex::engine did not pass its logging definitions on"
#endif

#include <iostream>
#include <string>

namespace {

class GameState : public Korvex::WorldState {
  public:
    explicit GameState(Korvex::Engine* engine) : WorldState(engine) { world.createEntity(); }
    std::string getName() override { return "GameState"; }
};

} // namespace

int main()
{
    Korvex::Engine engine({64, 48}, "consumer", 1.0f, 60, true);
    engine.pushState<GameState>();
    for (int i = 0; i < 3; ++i)
        engine.advance(sf::milliseconds(20));
    std::cout << "steps " << engine.getStepCount() << '\n';
    return engine.getStepCount() == 3 ? 0 : 1;
}
