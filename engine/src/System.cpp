/*
 * Collects the entities a system is to take in or give up as marks, and hands them to
 * internalAddEntity and internalRemoveEntity only when applyMarked runs. World::update calls that
 * after the systems have updated and before it frees destroyed entities, because the marks are
 * plain pointers to records that must still be alive. The start, update, draw and preUpdate steps
 * do nothing here.
 */
#include <Korvex/EntityManager.hpp>
#include <Korvex/Logging.hpp>
#include <Korvex/System.hpp>

namespace Korvex {

System::System(World& world) : world(&world) {}

System::~System() = default;

void System::start() {}

void System::update(sf::Time) {}

void System::draw(float, sf::RenderTarget&) {}

void System::preUpdate() {}

void System::applyMarked()
{
    // Each mark is taken out before it is applied, so an exception from a
    // subclass leaves the marks not yet applied in place and never applies
    // one twice.
    while (!markedForAdding.empty()) {
        Entity* entity = *markedForAdding.begin();
        markedForAdding.erase(markedForAdding.begin());
        internalAddEntity(*entity);
    }
    // Both loops test the live set, so a removal marked during an addition is still applied in
    // this call, while an addition marked during a removal waits for the next one.
    while (!markedForRemoval.empty()) {
        Entity* entity = *markedForRemoval.begin();
        markedForRemoval.erase(markedForRemoval.begin());
        internalRemoveEntity(*entity);
    }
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
    // Erasing an entity that has no mark does nothing.
    markedForAdding.erase(&entity);
}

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
