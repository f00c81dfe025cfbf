#include <Korvex/Engine.hpp>
#include <Korvex/Logging.hpp>
#include <Korvex/WorldState.hpp>

// The logging library's classes differ with its crash-log feature, which the
// engine is built with; a game that includes the header must see it too.
#if !defined(ELPP_FEATURE_CRASH_LOG)
#error "Korvex::engine did not pass its logging definitions on"
#endif

// Replays need every build to compute floats alike; the engine hands its
// settings on to the game's code, over the game's own -ffast-math.
#if defined(__FAST_MATH__)
#error "Korvex::engine did not keep fast-math off in the game's code"
#endif

#include <iostream>
#include <string>

namespace {

volatile double factorA = 1.0 + 0x1p-30;
volatile double factorB = 1.0 - 0x1p-30;
volatile double addend = -1.0;

// a * b rounds to 1 exactly, so a * b - 1 is 0 with two roundings; fused into
// one multiply-add (which the game's -ffp-contract=fast would allow) it keeps
// -2^-60.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
__attribute__((target("fma")))
#endif
double productPlusAddend()
{
    return factorA * factorB + addend;
}

bool fusedMultiplyAddsAreFormed()
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (!__builtin_cpu_supports("fma"))
        return false;
#endif
    return productPlusAddend() != 0.0;
}

class GameState : public Korvex::WorldState {
  public:
    explicit GameState(Korvex::Engine* engine) : WorldState(engine) { world.createEntity(); }
    std::string getName() override { return "GameState"; }
};

} // namespace

int main()
{
    if (fusedMultiplyAddsAreFormed()) {
        std::cout << "a product and a sum were fused into one rounding\n";
        return 1;
    }
    Korvex::Engine engine({64, 48}, "consumer", 1.0f, 60, true);
    engine.pushState<GameState>();
    for (int i = 0; i < 3; ++i)
        engine.advance(sf::milliseconds(20));
    std::cout << "steps " << engine.getStepCount() << '\n';
    return engine.getStepCount() == 3 ? 0 : 1;
}
