#pragma once

#include <Korvex/TransformSystem.hpp>

#include <SFML/Graphics/BlendMode.hpp>
#include <SFML/Graphics/Color.hpp>
#include <SFML/Graphics/RenderStates.hpp>
#include <SFML/Graphics/RenderTarget.hpp>
#include <SFML/Graphics/Vertex.hpp>
#include <SFML/System/Vector2.hpp>

#include <vector>

namespace Skerrow {

/// Where a frame shows an object: its position at the start of the step plus
/// alpha of the step's movement (the engine's drawing contract), or all of
/// it when interpolation is to be skipped.
inline sf::Vector2f drawnPosition(const Korvex::TransformComponent& transform, float alpha)
{
    return transform.skipInterpolation ? transform.position + transform.positionDelta
                                       : transform.position + alpha * transform.positionDelta;
}

/// The triangles of one kind of object for one frame, drawn with a single
/// call: thousands of objects cost one trip to the graphics driver, not
/// thousands. The vertices are kept between frames, so a frame allocates
/// nothing once the batch has been as large before.
class Batch {
  public:
    /// Starts a frame.
    void clear() { vertices.clear(); }

    /// Adds one triangle.
    void triangle(sf::Vector2f a, sf::Vector2f b, sf::Vector2f c, sf::Color color)
    {
        vertices.emplace_back(a, color);
        vertices.emplace_back(b, color);
        vertices.emplace_back(c, color);
    }

    /// Adds a quadrilateral, its corners in order around it.
    void quad(sf::Vector2f a, sf::Vector2f b, sf::Vector2f c, sf::Vector2f d, sf::Color color)
    {
        triangle(a, b, c, color);
        triangle(a, c, d, color);
    }

    /// Draws every triangle added since clear(), blended with what lies
    /// below them by their alpha.
    void drawTo(sf::RenderTarget& target) const
    {
        if (!vertices.empty())
            target.draw(vertices.data(), vertices.size(), sf::Triangles);
    }

    /// Draws every triangle added since clear() over what lies below, for
    /// opaque objects: without blending the renderer need not read back the
    /// pixels it covers, which a software renderer pays for pixel by pixel.
    void drawOpaqueTo(sf::RenderTarget& target) const
    {
        if (!vertices.empty())
            target.draw(vertices.data(), vertices.size(), sf::Triangles, sf::RenderStates(sf::BlendNone));
    }

    /// Vertices added since clear().
    std::size_t size() const { return vertices.size(); }

  private:
    std::vector<sf::Vertex> vertices;
};

} // namespace Skerrow
