/*
 * The script behind makeDrifter(): joining caches a pointer to the entity's transform, and each
 * update writes through it.
 */
#include "WorldEnttBench.hpp"

namespace EnttSide {

Script::~Script() = default;

void Script::initialize() {}

void Script::update(sf::Time) {}

namespace {

class Drifter : public Script {
  public:
    // join() sets registry and entity first; the Transform must already exist.
    void initialize() override { transform = &registry->get<Transform>(entity); }
    void update(sf::Time dt) override { transform->positionDelta.x = dt.asSeconds(); }

  private:
    Transform* transform = nullptr;
};

} // namespace

std::unique_ptr<Script> makeDrifter()
{
    return std::make_unique<Drifter>();
}

} // namespace EnttSide
