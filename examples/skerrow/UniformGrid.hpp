#pragma once

#include <SFML/System/Vector2.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Skerrow {

/// Finds which circles overlap a circle without testing all pairs: circles
/// are sorted into square cells, and a query tests only the circles of the
/// cells it can reach.
///
/// Each step: clear(), insert() every circle under an index of the caller's
/// choosing, build(), then query with forEachOverlap(). Two circles overlap
/// when the distance of their centres is less than the sum of their radii,
/// computed as (dx² + dy²) < (r1 + r2)² in floats: the very test a
/// brute-force pass over all pairs makes, so the grid finds exactly the
/// pairs that pass does (for centres within ±32768 pixels of the grid's
/// origin, where a query's reach is widened by far more than the floats'
/// rounding). Circles outside the grid's area count in its border cells, so
/// nothing is lost, it is only slower there.
///
/// build() is a counting sort: two passes over the circles and no
/// allocation once the grid has held as many circles before. A query costs
/// the circles of the cells it reaches: keep the cells about as wide as the
/// largest circles.
class UniformGrid {
  public:
    /// A grid of `columns` × `rows` cells of `cellSize` pixels from
    /// `origin`. Throws std::invalid_argument unless the cell size is
    /// positive and there is at least one cell.
    UniformGrid(sf::Vector2f origin, float cellSize, int columns, int rows);

    /// Forgets every circle.
    void clear();

    /// Adds a circle (radius 0 or more) under `index`, for build().
    void insert(std::uint32_t index, sf::Vector2f centre, float radius);

    /// Sorts the circles inserted since clear() into their cells.
    void build();

    /// Calls visit(index) for every circle inserted before the last build()
    /// that overlaps the circle at `centre` with `radius`, each once, in no
    /// particular order.
    template <class Visit> void forEachOverlap(sf::Vector2f centre, float radius, Visit visit) const;

    /// Circles in the grid.
    std::size_t size() const { return sorted.size(); }

  private:
    struct Circle {
        sf::Vector2f centre;
        float radius;
        std::uint32_t index;
        std::uint32_t cell;
    };

    int columnOf(float x) const;
    int rowOf(float y) const;
    std::uint32_t cellOf(sf::Vector2f centre) const;

    sf::Vector2f origin;
    float inverseCell;
    int columns;
    int rows;
    std::vector<Circle> inserted;
    /// Each cell's first circle in `sorted`; one entry more than cells.
    std::vector<std::uint32_t> cellStart;
    /// Where build() puts the next circle of each cell.
    std::vector<std::uint32_t> fillPosition;
    std::vector<Circle> sorted;
    float largestRadius = 0.0f;
};

template <class Visit> void UniformGrid::forEachOverlap(sf::Vector2f centre, float radius, Visit visit) const
{
    if (sorted.empty())
        return;
    // Every circle that can overlap has its centre within this reach. The
    // sixteenth of a pixel covers what rounding can move a centre across a
    // cell border.
    const float reach = radius + largestRadius + 0.0625f;
    const int left = columnOf(centre.x - reach);
    const int right = columnOf(centre.x + reach);
    const int top = rowOf(centre.y - reach);
    const int bottom = rowOf(centre.y + reach);
    for (int row = top; row <= bottom; ++row) {
        const std::size_t rowStart = static_cast<std::size_t>(row) * static_cast<std::size_t>(columns);
        const std::uint32_t first = cellStart[rowStart + static_cast<std::size_t>(left)];
        const std::uint32_t last = cellStart[rowStart + static_cast<std::size_t>(right) + 1];
        // The cells of one row lie side by side in `sorted`.
        for (std::uint32_t i = first; i < last; ++i) {
            const Circle& circle = sorted[i];
            const float dx = circle.centre.x - centre.x;
            const float dy = circle.centre.y - centre.y;
            const float sum = circle.radius + radius;
            if (dx * dx + dy * dy < sum * sum)
                visit(circle.index);
        }
    }
}

} // namespace Skerrow
