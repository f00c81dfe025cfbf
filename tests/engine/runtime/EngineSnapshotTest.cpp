// The engine's share of a game's snapshot: its steps, its random generator
// and its input manager, put back whole or not at all.

#include <Korvex/Engine.hpp>
#include <Korvex/Snapshot.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

class Idle : public Korvex::State {
  public:
    using State::State;
    void preUpdate() override {}
    void draw(float, sf::RenderTarget&) override {}
    std::string getName() override { return "Idle"; }
};

// Steps `steps` steps, drawing a number in each.
std::vector<std::uint64_t> run(Korvex::Engine& engine, int steps)
{
    std::vector<std::uint64_t> drawn;
    for (int i = 0; i < steps; ++i) {
        engine.simulateStep(false);
        drawn.push_back(engine.getRandom().next());
    }
    return drawn;
}

} // namespace

TEST(EngineSnapshot, TheStepsAndTheRandomNumbersGoOnFromWhereTheyWereSaved)
{
    Korvex::Engine engine({8, 8}, "test", 1.0f, 60, true);
    engine.getInputManager().bind(0, 0, [] { return true; });
    engine.pushState<Idle>();
    engine.begin();
    engine.getRandom().seed(2026);
    run(engine, 10);
    Korvex::SnapshotWriter out;
    engine.save(out);
    const std::uint32_t steps = engine.getStepCount();
    const std::vector<std::uint64_t> first = run(engine, 20);

    Korvex::SnapshotReader in(out.getBytes());
    engine.restore(in);
    in.expectEnd();
    EXPECT_EQ(engine.getStepCount(), steps);
    EXPECT_EQ(run(engine, 20), first);

    // Cut short: refused, and nothing of it taken.
    const std::string cut = out.getBytes().substr(0, out.getBytes().size() - 1);
    Korvex::SnapshotWriter before;
    engine.save(before);
    Korvex::SnapshotReader cutIn(cut);
    EXPECT_THROW(engine.restore(cutIn), Korvex::SnapshotError);
    Korvex::SnapshotWriter after;
    engine.save(after);
    EXPECT_EQ(after.getBytes(), before.getBytes());
}
