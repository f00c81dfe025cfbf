#include <Korvex/EntityManager.hpp>
#include <Korvex/Logging.hpp>
#include <Korvex/System.hpp>

#include <new>

namespace Korvex {

System::System(World& owner) : world(&owner) {}

System::~System() = default;

void System::start() {}

void System::update(sf::Time) {}

void System::draw(float, sf::RenderTarget&) {}

void System::preUpdate() {}

namespace {

// Applies every mark of one set, in ascending address order. Each mark is
// taken out before it is applied, so a system never sees a mark of an entity
// it is already taking in. When memory runs out, a mark whose change did not
// happen (a member set that could not grow) goes back for the next pass; any
// other failure drops the mark, and no mark is ever applied twice. A set
// emptied by a large step gives its room back, so that it does not stay big
// between steps.
template <class Apply, class Applied> void applyAll(EntitySet& marks, Apply apply, Applied applied)
{
    if (marks.empty())
        return;
    while (!marks.empty()) {
        Entity* entity = *marks.begin();
        marks.erase(marks.begin());
        try {
            apply(*entity);
        } catch (const std::bad_alloc&) {
            // The erase above left room, so putting the mark back cannot fail.
            if (!applied(*entity))
                marks.insert(entity);
            throw;
        }
    }
    marks.clear();
}

} // namespace

void System::applyMarked()
{
    applyAll(
        markedForAdding,
        [this](Entity& entity) {
            internalAddEntity(entity);
            // Destroyed by a hook that ran before the entity became a member:
            // the world found nothing to tell this system then, and the record
            // is freed at the end of the update.
            if (entity.doomed && contains(entity) && !isMarkedForRemoval(entity))
                markToRemove(entity);
        },
        [this](Entity& entity) { return contains(entity); });
    applyMarkedRemovals();
}

void System::applyMarkedRemovals()
{
    applyAll(
        markedForRemoval, [this](Entity& entity) { internalRemoveEntity(entity); },
        [this](Entity& entity) { return !contains(entity); });
}

void System::markToRemove(Entity& entity)
{
    if (!contains(entity)) {
        LOG(WARNING) << "Tried to remove an Entity from a System which doesn't contain it";
        return;
    }
    if (!markedForRemoval.insert(&entity).second) {
        LOG(WARNING) << "Marked the same Entity for removal more than once";
        return;
    }
    VLOG(2) << "Marked Entity #" << entity.getId() << " to be removed";
}

void System::cancelAdding(Entity& entity)
{
    markedForAdding.erase(&entity);
}

void System::checkEntity(Entity&) {}

void System::inspectEntity(Entity& entity)
{
    VLOG(2) << "Inspecting Entity #" << entity.getId();
    if (wantsEntity(entity))
        markToAdd(entity);
}

void System::markToAdd(Entity& entity)
{
    if (contains(entity)) {
        LOG(WARNING) << "Tried to add an Entity to a System which already contains it";
        return;
    }
    if (!markedForAdding.insert(&entity).second) {
        LOG(WARNING) << "Marked the same Entity for adding more than once";
        return;
    }
    VLOG(2) << "Marked Entity #" << entity.getId() << " to be added";
}

} // namespace Korvex
