#pragma once

#include "CraftSystem.hpp"
#include "DroneSystem.hpp"
#include "HeadlessSkerrow.hpp"
#include "ShotSystem.hpp"
#include "WaveSystem.hpp"
#include "support/Errors.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace SkerrowTest {

/// One of the game's systems; throws when the world has none.
template <class System> System& systemOf(Skerrow::SkerrowState& state)
{
    return KorvexTest::present(state.getWorld().getSystem<System>(), "the game's system");
}

/// The live members of one of the game's systems, in id order.
template <class System> std::vector<typename System::Member> liveMembers(Skerrow::SkerrowState& state)
{
    std::vector<typename System::Member> live;
    for (const auto& member : systemOf<System>(state).getMembers())
        if (member.live())
            live.push_back(member);
    return live;
}

/// The craft of a game that has begun; throws when there is none.
inline const Skerrow::CraftSystem::Member& craftOf(Skerrow::SkerrowState& state)
{
    const Skerrow::CraftSystem::Member* craft = systemOf<Skerrow::CraftSystem>(state).craft();
    if (craft == nullptr)
        throw std::logic_error("the game has no craft");
    return *craft;
}

/// Taps fire for one step, which begins a game from the waiting phase; the
/// craft joins at the end of that step and is first flown in the next. The
/// game's random numbers come from `seed`, so that a test sees the same game
/// on every run.
inline void beginGame(Skerrow::HeadlessSkerrow& game, std::uint64_t seed = 1)
{
    game.engine().getInputManager().setSeedSource([seed] { return seed; });
    game.controls.fire = true;
    game.step();
    game.controls.fire = false;
    ASSERT_EQ(game.state().getPhase(), Skerrow::SkerrowState::Phase::playing);
}

/// Steps until `done()` holds, at most `limit` steps; how many it took, or
/// -1 when it never held.
template <class Done> int stepUntil(Skerrow::HeadlessSkerrow& game, Done done, int limit = 100000)
{
    for (int steps = 1; steps <= limit; ++steps) {
        game.step();
        if (done())
            return steps;
    }
    return -1;
}

} // namespace SkerrowTest
