#pragma once

#include "support/Errors.hpp"

#include <Korvex/WorldState.hpp>

#include <SFML/Graphics/RenderTarget.hpp>
#include <SFML/System/Time.hpp>

#include <string>
#include <vector>

namespace KorvexTest {

/// A world state without an engine: its world is all the core's tests need.
class TestState : public Korvex::WorldState {
  public:
    TestState() : WorldState(nullptr) {}
    using WorldState::world;
};

/// A render target that draws nowhere, for passes that only need one.
class NullTarget : public sf::RenderTarget {
  public:
    sf::Vector2u getSize() const override { return {1, 1}; }
};

/// Where Tracked components write their names when destroyed, if set.
inline std::vector<std::string>* destructionLog = nullptr;

/// Points a test's log pointer at a vector for as long as it lives and clears
/// it when the scope ends, a failed assertion's early return or an exception
/// included, so that no later test writes through a dangling pointer.
class ScopedLog {
  public:
    ScopedLog(std::vector<std::string>*& target, std::vector<std::string>& log) : pointer(target)
    {
        pointer = &log;
    }
    ~ScopedLog() { pointer = nullptr; }

    ScopedLog(const ScopedLog&) = delete;
    ScopedLog& operator=(const ScopedLog&) = delete;

  private:
    std::vector<std::string>*& pointer;
};

/// A component that tells when it is destroyed, for checking orders.
struct Tracked : Korvex::Component {
    std::string name;
    ~Tracked() override
    {
        if (destructionLog != nullptr)
            destructionLog->push_back(name);
    }
};

/// The entries of a set of entities in its iteration order, so that a
/// system's members compare with an expected std::set in content and order.
template <class Set> std::vector<Korvex::Entity*> listed(const Set& set)
{
    return std::vector<Korvex::Entity*>(set.begin(), set.end());
}

/// One fixed step at 60 steps per second.
inline const sf::Time step = sf::microseconds(16666);

} // namespace KorvexTest
