/*
 * Works out the numbers that depend on the wave, and tests points against the arena's edges.
 */
#include "Rules.hpp"

#include <algorithm>

namespace Skerrow::Rules {

std::int32_t waveDrones(std::int32_t wave)
{
    constexpr std::int32_t firstFive[] = {24, 90, 360, 1400, 5200};
    if (wave < 1)
        return 0;
    if (wave <= 5)
        return firstFive[wave - 1];
    return 5200 + 1000 * (wave - 5);
}

std::int32_t largestPack(std::int32_t wave)
{
    // Wave 1 gives 24 / 80 = 0, raised to 1; wave 3 gives 360 / 80 = 4.
    return std::max(1, waveDrones(wave) / 80);
}

std::int32_t cannons(std::int32_t wave)
{
    // CraftSystem indexes its five volleys with this minus one, so the range must match that
    // table.
    return std::clamp(wave, 1, 5);
}

bool farOutside(sf::Vector2f point, float margin)
{
    return point.x < -margin || point.y < -margin || point.x > arenaWidth + margin ||
           point.y > arenaHeight + margin;
}

} // namespace Skerrow::Rules
