#include <Korvex/Engine.hpp>

#include <Korvex/Snapshot.hpp>

namespace Korvex {

static_assert(sizeof(Random) == 4 * sizeof(std::uint64_t), "the generator's bytes are its four words");

void Engine::save(SnapshotWriter& out) const
{
    out.label([] { return std::string("the engine"); });
    out.write(stepCount);
    // Four 64-bit words with nothing between them: the generator's bytes are
    // its state.
    out.append(&random, sizeof random);
    inputManager.save(out);
}

void Engine::restore(SnapshotReader& in)
{
    const std::uint32_t savedSteps = in.read<std::uint32_t>("step count");
    Random savedRandom;
    in.take(&savedRandom, sizeof savedRandom, "random generator");
    // The input manager takes its share whole or not at all; then the rest.
    inputManager.restore(in);
    stepCount = savedSteps;
    random = savedRandom;
}

} // namespace Korvex
