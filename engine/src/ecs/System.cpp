#include <Korvex/System.hpp>

#include <Korvex/EntityManager.hpp>
#include <Korvex/Logging.hpp>
#include <Korvex/SetSystem.hpp>
#include <Korvex/World.hpp>

#include <algorithm>
#include <new>

namespace Korvex {

#if defined(__GNUC__)
#define KORVEX_RARELY __attribute__((cold, noinline))
#else
#define KORVEX_RARELY __declspec(noinline)
#endif

namespace {

// VLOG_IS_ON asks the logging library out of line on every call, several
// times per entity here. Without per-module levels the global level alone
// decides, and reading it is enough.
bool tracing()
{
    el::base::VRegistry* registry = ELPP->vRegistry();
    return registry->modules().empty() ? registry->level() >= 2 : VLOG_IS_ON(2);
}

// The messages are put together out of the functions that run for every
// entity, so that those stay small.
KORVEX_RARELY void trace(const char* before, EntityID id, const char* after)
{
    VLOG(2) << before << id << after;
}

KORVEX_RARELY void warn(const char* message)
{
    LOG(WARNING) << message;
}

} // namespace

bool System::Marks::insertAmong(std::uint32_t mark)
{
    const auto at =
        std::lower_bound(slots.begin() + static_cast<std::ptrdiff_t>(next), slots.end(), mark & ~1u);
    if (at != slots.end() && *at >> 1 == mark >> 1)
        return false;
    if (at == slots.begin() + static_cast<std::ptrdiff_t>(next) && next > 0) {
        // Below every waiting mark: it takes the place of one already taken.
        slots[--next] = mark;
        return true;
    }
    slots.insert(at, mark);
    return true;
}

bool System::Marks::erase(std::uint32_t slot)
{
    const auto at =
        std::lower_bound(slots.begin() + static_cast<std::ptrdiff_t>(next), slots.end(), slot << 1);
    if (at == slots.end() || *at >> 1 != slot)
        return false;
    slots.erase(at);
    return true;
}

bool System::Marks::contains(std::uint32_t slot) const
{
    const auto at =
        std::lower_bound(slots.begin() + static_cast<std::ptrdiff_t>(next), slots.end(), slot << 1);
    return at != slots.end() && *at >> 1 == slot;
}

void System::Marks::release() noexcept
{
    std::vector<std::uint32_t>().swap(slots);
    next = 0;
}

// Applies every mark of one set, lowest slot first. Each mark is taken out
// before it is applied, so a system never sees a mark of an entity it is
// already taking in, and marks made meanwhile are applied in the same call.
// When memory runs out, a mark whose change did not happen (a member set
// that could not grow) goes back for the next pass; any other failure drops
// the mark, and no mark is ever applied twice.
template <class Apply, class Applied> void System::applyAll(Marks& marks, Apply apply, Applied applied)
{
    if (marks.empty())
        return;
    const SlotPool<Entity>& records = world->getRecords();
    while (!marks.empty()) {
        const std::uint32_t mark = marks.takeLowest();
        Entity& entity = *records.at(mark >> 1);
        try {
            apply(entity, (mark & 1u) != 0);
        } catch (const std::bad_alloc&) {
            if (!applied(entity))
                marks.putBack();
            throw;
        }
    }
    marks.release();
}

System::System(World& owner) : world(&owner) {}

System::~System() = default;

void System::start() {}

void System::update(sf::Time) {}

void System::draw(float, sf::RenderTarget&) {}

void System::preUpdate() {}

void System::applyMarked()
{
    applyAll(
        markedForAdding,
        [this](Entity& entity, bool checked) {
            joiningChecked = checked;
            struct Done {
                bool& flag;
                ~Done() { flag = false; }
            } done{joiningChecked};
            internalAddEntity(entity);
            // Destroyed by a hook that ran before the entity became a member:
            // the world found nothing to tell this system then, and the record
            // is freed at the end of the update.
            if (entity.isDoomed() && contains(entity) && !isMarkedForRemoval(entity))
                markToRemove(entity);
        },
        [this](Entity& entity) { return contains(entity); });
    applyMarkedRemovals();
}

void System::applyMarkedRemovals()
{
    applyAll(
        markedForRemoval, [this](Entity& entity, bool) { internalRemoveEntity(entity); },
        [this](Entity& entity) { return !contains(entity); });
}

void System::markToRemove(Entity& entity)
{
    if (!contains(entity)) {
        warn("Tried to remove an Entity from a System which doesn't contain it");
        return;
    }
    if (!markedForRemoval.insert(entity.slot(), false)) {
        warn("Marked the same Entity for removal more than once");
        return;
    }
    if (tracing())
        trace("Marked Entity #", entity.getId(), " to be removed");
}

void System::cancelAdding(Entity& entity)
{
    markedForAdding.erase(entity.slot());
}

void System::checkEntity(Entity&) {}

void System::inspectEntity(Entity& entity)
{
    if (tracing())
        trace("Inspecting Entity #", entity.getId(), "");
    if (wantsEntity(entity))
        markToAdd(entity);
}

void System::inspectChecked(Entity& entity)
{
    if (tracing())
        trace("Inspecting Entity #", entity.getId(), "");
    if (wantsEntity(entity))
        mark(entity, true);
}

void System::markToAdd(Entity& entity)
{
    mark(entity, false);
}

void System::mark(Entity& entity, bool checked)
{
    if (contains(entity)) {
        warn("Tried to add an Entity to a System which already contains it");
        return;
    }
    if (!markedForAdding.insert(entity.slot(), checked)) {
        warn("Marked the same Entity for adding more than once");
        return;
    }
    if (tracing())
        trace("Marked Entity #", entity.getId(), " to be added");
}

SetSystem::SetSystem(World& owner) : System(owner), entities(owner.getRecords()) {}

void SetSystem::internalAddEntity(Entity& entity)
{
    if (tracing())
        trace("Entity #", entity.getId(), " added to SetSystem");
    entities.insert(entity);
}

void SetSystem::internalRemoveEntity(Entity& entity)
{
    if (tracing())
        trace("Entity #", entity.getId(), " removed from SetSystem");
    entities.erase(entity);
}

} // namespace Korvex
