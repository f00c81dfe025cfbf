// What the EnTT side of the world benchmarks shares with its script, which
// lives in a file of its own (WorldEnttDrifter.cpp).
#pragma once

#include <SFML/System/Time.hpp>
#include <SFML/System/Vector2.hpp>

#include <entt/entt.hpp>

#include <memory>

namespace EnttSide {

// TransformComponent's data. Parents and children live elsewhere in an EnTT
// game (a relationship component on the few entities that have them); the
// parent stays here as the one field every transform needs.
struct Transform {
    bool enabled = true;
    bool destroyWithParent = true;
    bool skipInterpolation = false;
    sf::Vector2f positionDelta;
    float rotationDelta = 0;
    sf::Vector2f position;
    float rotation = 0;
    entt::entity parent = entt::null;
};

// Specialization's counterpart.
class Script {
  public:
    virtual ~Script();
    virtual void initialize();
    virtual void update(sf::Time dt);

    bool joined() const { return registry != nullptr; }
    void join(entt::registry& owner, entt::entity self)
    {
        registry = &owner;
        entity = self;
        initialize();
    }

  protected:
    entt::registry* registry = nullptr;
    entt::entity entity = entt::null;
};

// SpecializationComponent's data.
struct Behaviour {
    bool enabled = true;
    std::unique_ptr<Script> script;
};

// The world benchmark's Drifter, made where the loops cannot see it.
std::unique_ptr<Script> makeDrifter();

} // namespace EnttSide
