#pragma once

#include <Korvex/EntityManager.hpp>

#include <SFML/Graphics/RenderTarget.hpp>
#include <SFML/System/Time.hpp>

#include <cstdint>
#include <vector>

namespace Korvex {

class Entity;
class World;

/// Base of every system: holds the entities it is interested in and works on
/// them once per step, at the start of every step and once per drawn frame.
///
/// Systems are created by World::addSystem<T>(), which constructs T with the
/// world, before the world's first update. Membership is deferred: a
/// registered entity that wantsEntity() accepts is only *marked* to be added,
/// and an entity being destroyed is only marked to be removed; applyMarked()
/// applies the marks, additions first. The world calls it on the first update
/// right after start(), and after every update pass. A system therefore sees
/// a new entity from the first update() after its registration's
/// applyMarked(), and keeps a destroyed one (with disabled components) until
/// the applyMarked() that follows the step of its destruction.
class System {
  public:
    /// The world that owns the system; it never changes.
    explicit System(World& owner);
    virtual ~System();

    System(const System&) = delete;
    System& operator=(const System&) = delete;

    /// True when the entity is a member of this system.
    virtual bool contains(Entity& entity) = 0;

    /// Called once, on the world's first update, before the first
    /// applyMarked(). Does nothing by default.
    virtual void start();

    /// Called once per fixed step with the step length. Does nothing by default.
    virtual void update(sf::Time dt);

    /// Called once per frame; alpha is the fraction of a step by which real
    /// time is ahead of the simulation. Does nothing by default.
    virtual void draw(float alpha, sf::RenderTarget& target);

    /// Called at the start of every fixed step. Does nothing by default.
    virtual void preUpdate();

    /// Adds the entities marked to be added, then removes those marked to be
    /// removed, each in the order of the records' slots (the order of every
    /// pass), and forgets the marks. An entity destroyed while it is being
    /// added (from a hook that internalAddEntity() runs) is marked to be
    /// removed and leaves in the same call.
    virtual void applyMarked();

    /// Removes the entities marked to be removed, in the order of the
    /// records' slots, and forgets those marks; marks to add wait. The world
    /// calls it before freeing entities, for entities destroyed after this
    /// system's applyMarked() in the same update.
    void applyMarkedRemovals();

    /// True while some entity waits to be removed at the next applyMarked().
    bool hasMarkedRemovals() const { return !markedForRemoval.empty(); }

    /// Marks a contained entity to be removed at the next applyMarked(). The
    /// world calls it when an entity of this system is destroyed; overrides
    /// react to that and then call this version. Logs a warning instead when
    /// the entity is not contained or already marked.
    virtual void markToRemove(Entity& entity);

    /// The system's filter, asked once when an entity is registered.
    virtual bool wantsEntity(Entity& entity) = 0;

    /// Called by the world when an entity that is marked to be added is
    /// destroyed before the marks are applied: forgets the mark, so the
    /// system never takes in a freed entity. Overrides that keep their own
    /// records of marked entities tidy them here and call this version.
    virtual void cancelAdding(Entity& entity);

    /// Called by World::registerEntity() on every system before any of them
    /// inspects the entity: throw std::runtime_error to refuse an entity this
    /// system could not work with, and the registration changes nothing.
    /// Does nothing by default.
    virtual void checkEntity(Entity& entity);

    /// Called by World::registerEntity(): marks the entity to be added when
    /// wantsEntity() accepts it.
    void inspectEntity(Entity& entity);

    /// Marks the entity to be added at the next applyMarked(). Logs a warning
    /// instead when it is already contained or already marked. Throws
    /// std::bad_alloc, marking nothing, when the marks cannot grow.
    void markToAdd(Entity& entity);

    /// Makes room for one more mark of each kind, so that the next mark
    /// cannot fail for want of memory. Before a registration or a
    /// destruction changes anything, the world makes such room on every
    /// system for the kind of mark it may make, so that running out of
    /// memory leaves the world as it was. Throws std::bad_alloc.
    void makeRoomForMarks()
    {
        markedForAdding.makeRoom();
        markedForRemoval.makeRoom();
    }

    /// True while the entity waits to be added at the next applyMarked().
    bool isMarkedForAdding(Entity& entity) const { return markedForAdding.contains(entity.slot()); }

    /// True while the entity waits to be removed at the next applyMarked().
    bool isMarkedForRemoval(Entity& entity) const { return markedForRemoval.contains(entity.slot()); }

    /// The world that owns the system.
    World& getWorld() const { return *world; }

  protected:
    /// Makes the entity a member; called by applyMarked().
    virtual void internalAddEntity(Entity& entity) = 0;

    /// True while internalAddEntity() takes in an entity that this system
    /// let through checkEntity() when the entity was registered: the check
    /// need not run again. False for entities marked by hand.
    bool joiningWasChecked() const { return joiningChecked; }

    /// Ends the entity's membership; called by applyMarked().
    virtual void internalRemoveEntity(Entity& entity) = 0;

    /// The world that owns the system and every entity it sees; set for the
    /// system's whole life.
    World* world;

  private:
    friend class World;

    /// Marks the entity to be added, as inspectEntity() does, for a
    /// registration that has just let it through this system's
    /// checkEntity().
    void inspectChecked(Entity& entity);
    void mark(Entity& entity, bool checked);
    /// makeRoomForMarks() for the one kind of mark a registration (or a
    /// destruction) may make.
    void makeRoomToAdd() { markedForAdding.makeRoom(); }
    void makeRoomToRemove() { markedForRemoval.makeRoom(); }

    /// The entities marked for one change, by their records' slots, lowest
    /// first: the order in which systems walk their members. Marks live for
    /// a step at most, and their room is given back once they are applied.
    /// Each mark is the slot shifted left by one, its lowest bit a note that
    /// travels with it (the registration's check, for marks to add).
    class Marks {
      public:
        /// Adds the mark with its note; false when the slot is marked
        /// already. Throws std::bad_alloc, changing nothing.
        bool insert(std::uint32_t slot, bool note)
        {
            const std::uint32_t mark = slot << 1 | std::uint32_t(note);
            // Marks mostly come in ascending slots: appended.
            if (empty() || slots.back() >> 1 < slot) {
                slots.push_back(mark);
                return true;
            }
            return insertAmong(mark);
        }
        bool insertAmong(std::uint32_t mark);
        /// Removes the mark; false when there was none.
        bool erase(std::uint32_t slot);
        bool contains(std::uint32_t slot) const;
        bool empty() const { return next == slots.size(); }
        /// Takes the lowest mark out, slot and note; there must be one.
        std::uint32_t takeLowest() { return slots[next++]; }
        /// Puts the mark taken last back; cannot fail.
        void putBack() { --next; }
        /// Room for one more, so that the next insert() cannot fail.
        void makeRoom()
        {
            if (slots.size() == slots.capacity())
                slots.reserve(slots.empty() ? 16 : 2 * slots.capacity());
        }
        /// Forgets every mark and gives the room back.
        void release() noexcept;

      private:
        /// Ascending; those from `next` on are waiting.
        std::vector<std::uint32_t> slots;
        std::size_t next = 0;
    };

    template <class Apply, class Applied> void applyAll(Marks& marks, Apply apply, Applied applied);

    Marks markedForAdding;
    Marks markedForRemoval;
    /// See joiningWasChecked().
    bool joiningChecked = false;
};

} // namespace Korvex
