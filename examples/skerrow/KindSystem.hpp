#pragma once

#include <Korvex/EntityManager.hpp>
#include <Korvex/System.hpp>
#include <Korvex/TransformSystem.hpp>
#include <Korvex/World.hpp>

#include <SFML/System/Time.hpp>
#include <SFML/System/Vector2.hpp>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace Skerrow {

/// Base of the game's systems: a switch that stops the simulation while the
/// game waits or is over. The world still takes entities in and frees them
/// meanwhile (a new game's objects join the systems and show), but nothing
/// moves, counts down or spawns.
class GameSystem : public Korvex::System {
  public:
    /// See Korvex::System::System().
    explicit GameSystem(Korvex::World& owner) : System(owner) {}

    /// simulate() while the game runs; nothing otherwise.
    void update(sf::Time dt) final
    {
        if (running)
            simulate(dt);
    }

    /// Turns the simulation on or off.
    void setRunning(bool on) { running = on; }
    /// Whether the simulation is on.
    bool isRunning() const { return running; }

  protected:
    /// One step of the game's simulation.
    virtual void simulate(sf::Time dt) = 0;

  private:
    bool running = true;
};

/// A system of every entity that has a transform and a component of type
/// Part, kept in the order of their ids, which is the order of creation.
///
/// That order is why the game has its own base here rather than
/// Korvex::SetSystem, which keeps its members in the order of their
/// addresses: addresses come from the allocator and may differ between the
/// run that recorded a game and the one that replays it, so a pass whose
/// outcome depends on the order of its members (who is hit first, which new
/// entity is made first) would replay differently. Ids are handed out in
/// the same order whenever the same things happen.
///
/// Each member carries its transform and its Part, looked up once when it
/// joins: a pass touches no map.
template <class Part> class KindSystem : public GameSystem {
  public:
    /// One member.
    struct Member {
        Korvex::EntityID id;
        Korvex::TransformComponent* transform;
        Part* part;
        /// Left the system; dropped at the next applyMarked().
        bool gone;

        /// In the system and not being destroyed.
        bool live() const { return !gone && part->enabled; }
        /// Where it is at the end of this step (before the next commit).
        sf::Vector2f next() const { return transform->position + transform->positionDelta; }
    };

    /// See Korvex::System::System().
    explicit KindSystem(Korvex::World& owner) : GameSystem(owner) {}

    /// True for an entity with a transform and a Part.
    bool wantsEntity(Korvex::Entity& entity) override
    {
        return entity.getComponent<Part>() != nullptr &&
               entity.getComponent<Korvex::TransformComponent>() != nullptr;
    }

    /// True while the entity is a member.
    bool contains(Korvex::Entity& entity) override
    {
        const auto it = find(entity.getId());
        return it != members.end() && !it->gone;
    }

    /// Applies the marks, then closes the gaps that leaving members left.
    void applyMarked() override
    {
        System::applyMarked();
        compact();
    }

    /// The members in id order; some may have gone (Member::gone) or be
    /// being destroyed (their Part disabled) until the next applyMarked().
    const std::vector<Member>& getMembers() const { return members; }

    /// How many members are live.
    std::size_t countLive() const
    {
        return static_cast<std::size_t>(std::count_if(members.begin(), members.end(),
                                                      [](const Member& member) { return member.live(); }));
    }

  protected:
    /// Adds the entity in its place by id (at the end, as a rule).
    void internalAddEntity(Korvex::Entity& entity) override
    {
        const Member member{entity.getId(), entity.getComponent<Korvex::TransformComponent>(),
                            entity.getComponent<Part>(), false};
        const auto at =
            std::upper_bound(members.begin(), members.end(), member.id,
                             [](Korvex::EntityID id, const Member& other) { return id < other.id; });
        members.insert(at, member);
    }

    /// Marks the entity gone; applyMarked() drops it.
    void internalRemoveEntity(Korvex::Entity& entity) override
    {
        const auto it = find(entity.getId());
        if (it != members.end() && !it->gone) {
            it->gone = true;
            ++goneMembers;
        }
    }

    /// Every live member, in id order. Members do not change during a pass:
    /// the world defers every addition and removal to applyMarked().
    template <class Visit> void forEachLive(Visit visit)
    {
        for (Member& member : members)
            if (member.live())
                visit(member);
    }

    std::vector<Member> members;

  private:
    typename std::vector<Member>::iterator find(Korvex::EntityID id)
    {
        const auto it = std::lower_bound(
            members.begin(), members.end(), id,
            [](const Member& member, Korvex::EntityID wanted) { return member.id < wanted; });
        return it != members.end() && it->id == id ? it : members.end();
    }

    void compact()
    {
        if (goneMembers == 0)
            return;
        goneMembers = 0;
        members.erase(
            std::remove_if(members.begin(), members.end(), [](const Member& member) { return member.gone; }),
            members.end());
    }

    std::size_t goneMembers = 0;
};

} // namespace Skerrow
