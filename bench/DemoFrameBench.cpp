// The demo's cost per drawn frame against a bare SFML loop that draws the
// same picture; the program (tallowin_bench, whose step, replay and viewer
// benchmarks have files of their own) ends with the ratio of the two frame
// times.
//
// The frame benchmarks need a display (run them under Xvfb); without one they
// are skipped with a message.

#include "DemoBench.hpp"

#include "DemoInputs.hpp"
#include "TallowinState.hpp"

#include <Korvex/Engine.hpp>
#include <Korvex/SystemFont.hpp>

#include <SFML/Graphics.hpp>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

using TallowinBench::hasDisplay;

namespace {

// One frame of the real program, as main() runs it: Engine::tick with real
// time, so a step (window events, the keyboard readers, the Print Screen
// test, the state's update) runs whenever 1/60 s has passed, and every tick
// draws the ball and the overlay through the render texture into the window.
void BM_DemoFrame(benchmark::State& state)
{
    if (!hasDisplay()) {
        state.SkipWithError("needs a display (run under Xvfb)");
        return;
    }
    Korvex::Engine engine({800, 600}, "Marrowfen", 1.0f, 60);
    // The frame's own cost, not the display's pace.
    engine.setFramePacing(Korvex::Engine::FramePacing::unbounded);
    Tallowin::bindDemoInputs(engine.getInputManager());
    engine.pushState<Tallowin::TallowinState>();
    engine.tick();
    const std::uint32_t stepsBefore = engine.getStepCount();
    for (auto _ : state)
        engine.tick();
    state.counters["steps_per_frame"] =
        static_cast<double>(engine.getStepCount() - stepsBefore) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DemoFrame)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0)
    ->UseRealTime()
    ->Repetitions(6)
    ->ReportAggregatesOnly(true);

// The worst frame: one that also runs a step, every time (step-per-frame
// mode). A step asks the X server several questions synchronously (each key
// of the readers, the focus for each query, the pointer, Print Screen), which
// a frame without a step does not.
void BM_DemoFrameWithStep(benchmark::State& state)
{
    if (!hasDisplay()) {
        state.SkipWithError("needs a display (run under Xvfb)");
        return;
    }
    Korvex::Engine engine({800, 600}, "Marrowfen", 1.0f, 60, false, true);
    engine.setFramePacing(Korvex::Engine::FramePacing::unbounded);
    Tallowin::bindDemoInputs(engine.getInputManager());
    engine.pushState<Tallowin::TallowinState>();
    engine.tick();
    for (auto _ : state)
        engine.tick();
}
BENCHMARK(BM_DemoFrameWithStep)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0)
    ->UseRealTime()
    ->Repetitions(6)
    ->ReportAggregatesOnly(true);

// The same picture without the engine: a window, a render texture, a white
// disc of radius 16 at the centre and the waiting phase's overlay text,
// drawn into the texture and shown through a sprite, events drained.
void BM_BareSfmlFrame(benchmark::State& state)
{
    if (!hasDisplay()) {
        state.SkipWithError("needs a display (run under Xvfb)");
        return;
    }
    sf::RenderWindow window(sf::VideoMode(800, 600, 32), "Marrowfen", sf::Style::Close);
    sf::RenderTexture target;
    if (!target.create(800, 600)) {
        state.SkipWithError("no render texture");
        return;
    }
    sf::Sprite sprite(target.getTexture());

    sf::CircleShape disc(16.0f);
    disc.setFillColor(sf::Color::White);
    disc.setOrigin(8.0f, 8.0f);
    disc.setPosition(400.0f, 300.0f);

    sf::Font font;
    font.loadFromFile(Korvex::findSystemFont("Arial"));
    sf::Text text;
    text.setFont(font);
    text.setFillColor(sf::Color::White);
    text.setOutlineColor(sf::Color::Black);
    text.setOutlineThickness(1.0f);
    text.setCharacterSize(16);
    text.setPosition(10.0f, 10.0f);
    const std::string overlay = "Use arrow keys to move the ball.\n"
                                "Recording will start as soon as you move the ball or press SPACE.\n"
                                "Replay file is 0 bytes.";

    for (auto _ : state) {
        sf::Event event;
        while (window.pollEvent(event)) {
        }
        target.clear(sf::Color::Black);
        target.draw(disc);
        text.setString(overlay);
        target.draw(text);
        target.display();
        window.clear(sf::Color::Black);
        window.draw(sprite);
        window.display();
    }
}
BENCHMARK(BM_BareSfmlFrame)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0)
    ->UseRealTime()
    ->Repetitions(6)
    ->ReportAggregatesOnly(true);

// The console table, plus the ratio of the two frame loops' median real
// times once both have run.
class FrameRatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& reports) override
    {
        for (const Run& run : reports) {
            if (run.error_occurred || run.run_type != Run::RT_Aggregate || run.aggregate_name != "median")
                continue;
            medians[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(reports);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const double bare = medians["BM_BareSfmlFrame"];
        if (bare <= 0)
            return;
        for (const char* name : {"BM_DemoFrame", "BM_DemoFrameWithStep"}) {
            if (medians[name] > 0)
                GetOutputStream() << "Frame time, " << name
                                  << " / BM_BareSfmlFrame (medians): " << medians[name] / bare
                                  << " (target at most 1.10)\n";
        }
    }

  private:
    std::map<std::string, double> medians;
};

} // namespace

int main(int argc, char** argv)
{
    // The frame loops share the machine and the display with whatever else
    // runs: interleave their repetitions so that both see the same load.
    // Flags given on the command line come later and win.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    FrameRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
