/*
 * Circles gather in one list, each with its cell already worked out, and build() copies them into
 * a second list grouped by cell. Queries read their circles from that second list through the
 * table of cell starts, so circles inserted after build() stay unseen until the next one. Centres
 * outside the area are clamped to the border cells.
 */
#include "UniformGrid.hpp"

#include <algorithm>
#include <stdexcept>

namespace Skerrow {

UniformGrid::UniformGrid(sf::Vector2f gridOrigin, float size, int gridColumns, int gridRows)
    : origin(gridOrigin), inverseCell(1.0f / size), columns(gridColumns), rows(gridRows)
{
    // Written as a negation so that a cell size that is not a number is refused too.
    if (!(size > 0.0f) || gridColumns < 1 || gridRows < 1)
        throw std::invalid_argument("A uniform grid needs a positive cell size and at least one cell");
    cellStart.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows) + 1, 0);
}

void UniformGrid::clear()
{
    inserted.clear();
    sorted.clear();
    largestRadius = 0.0f;
}

void UniformGrid::insert(std::uint32_t index, sf::Vector2f centre, float radius)
{
    inserted.push_back(Circle{centre, radius, index, cellOf(centre)});
    largestRadius = std::max(largestRadius, radius);
}

int UniformGrid::columnOf(float x) const
{
    // Compared as floats before the conversion: a centre far outside (or
    // not a number) must not overflow the integer. Above 0, truncation is
    // the floor.
    const float column = (x - origin.x) * inverseCell;
    if (!(column > 0.0f))
        return 0;
    return column >= static_cast<float>(columns - 1) ? columns - 1 : static_cast<int>(column);
}

int UniformGrid::rowOf(float y) const
{
    const float row = (y - origin.y) * inverseCell;
    if (!(row > 0.0f))
        return 0;
    return row >= static_cast<float>(rows - 1) ? rows - 1 : static_cast<int>(row);
}

std::uint32_t UniformGrid::cellOf(sf::Vector2f centre) const
{
    return static_cast<std::uint32_t>(rowOf(centre.y) * columns + columnOf(centre.x));
}

void UniformGrid::build()
{
    const std::size_t cells = cellStart.size() - 1;
    std::fill(cellStart.begin(), cellStart.end(), 0);
    // Counted one cell on, so that the running sum leaves each cell's start.
    for (const Circle& circle : inserted)
        ++cellStart[circle.cell + 1];
    for (std::size_t cell = 0; cell < cells; ++cell)
        cellStart[cell + 1] += cellStart[cell];

    sorted.resize(inserted.size());
    // The copy moves forward as cells fill, because queries still need cellStart unchanged. With
    // cells holding 2, 0 and 1 circles, the starts are 0, 2 and 2 and the closing entry is 3.
    fillPosition.assign(cellStart.begin(), cellStart.end() - 1);
    for (const Circle& circle : inserted)
        sorted[fillPosition[circle.cell]++] = circle;
}

} // namespace Skerrow
