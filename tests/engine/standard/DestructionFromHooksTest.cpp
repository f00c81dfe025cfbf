#include <Korvex/SpecializationSystem.hpp>
#include <Korvex/TransformSystem.hpp>
#include <Korvex/WorldState.hpp>

#include "engine/ecs/WorldTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using Korvex::Component;
using Korvex::Entity;
using Korvex::EntityID;
using Korvex::Specialization;
using Korvex::SpecializationComponent;
using Korvex::SpecializationSystem;
using Korvex::TransformComponent;
using Korvex::TransformSystem;
using Korvex::World;

using KorvexTest::NullTarget;
using KorvexTest::present;
using KorvexTest::step;
using KorvexTest::TestState;

namespace {

enum class Hook {
    InitializeAtStart,
    Initialize,
    OnAttach,
    PreUpdate,
    Update,
    Draw,
    BehaviourDestructor,
    ComponentDestructor,
};

class Quiet : public Specialization {};

// Attached from a behaviour's initialize(): destroys `target` as soon as it is
// attached.
struct Tripwire : Component {
    static inline World* world = nullptr;
    static inline EntityID target = 0;
    void onAttach(Entity&) override { world->destroyEntity(target); }
};

// Destroys `target` when it dies (armed by setting `world`).
struct Fuse : Component {
    World* world = nullptr;
    EntityID target = 0;
    ~Fuse() override
    {
        if (world != nullptr)
            world->destroyEntity(target);
    }
};

// Destroys `target` once, from the hook it was made for.
class Destroyer : public Specialization {
  public:
    Destroyer(Hook when, EntityID victim) : hook(when), target(victim) {}
    ~Destroyer() override
    {
        if (hook == Hook::BehaviourDestructor)
            fire();
    }

    void initialize() override
    {
        if (hook == Hook::InitializeAtStart || hook == Hook::Initialize)
            fire();
        if (hook == Hook::OnAttach) {
            Tripwire::world = world;
            Tripwire::target = target;
            world->attachComponent<Tripwire>(world->createEntity());
        }
    }
    void preUpdate() override
    {
        if (hook == Hook::PreUpdate)
            fire();
    }
    void update(sf::Time) override
    {
        if (hook == Hook::Update)
            fire();
    }
    void draw(float, sf::RenderTarget&) override
    {
        if (hook == Hook::Draw)
            fire();
    }

  private:
    void fire()
    {
        if (fired)
            return;
        fired = true;
        world->destroyEntity(target);
    }

    Hook hook;
    EntityID target;
    bool fired = false;
};

struct Scene {
    TestState state;
    World& world = state.world;
    TransformSystem* transforms = nullptr;
    SpecializationSystem* behaviours = nullptr;
    NullTarget target;

    explicit Scene(bool transformsFirst)
    {
        if (transformsFirst)
            transforms = &world.addSystem<TransformSystem>();
        behaviours = &world.addSystem<SpecializationSystem>();
        if (!transformsFirst)
            transforms = &world.addSystem<TransformSystem>();
    }

    EntityID make(std::unique_ptr<Specialization> behaviour, sf::Vector2f delta = {0, 0})
    {
        const EntityID id = world.createEntity();
        world.attachComponent<TransformComponent>(id).positionDelta = delta;
        world.attachComponent<SpecializationComponent>(id).setSpecialization(std::move(behaviour));
        world.registerEntity(id);
        return id;
    }

    // No system may hold a record the world has freed: every member must be
    // one of the records still alive (pending destruction included).
    void expectNoFreedMembers(const char* after)
    {
        const std::vector<Entity*> records = world.EntityManager::getEntities();
        for (const Korvex::SetSystem* system :
             {static_cast<Korvex::SetSystem*>(transforms), static_cast<Korvex::SetSystem*>(behaviours)})
            for (Entity* member : system->getEntities())
                EXPECT_TRUE(std::find(records.begin(), records.end(), member) != records.end())
                    << (system == transforms ? "TransformSystem" : "SpecializationSystem")
                    << " holds a freed entity after " << after;
    }

    void frame()
    {
        world.preUpdate();
        expectNoFreedMembers("preUpdate");
        world.update(step);
        expectNoFreedMembers("update");
        world.draw(0.5f, target);
        expectNoFreedMembers("draw");
    }

    bool freed(EntityID id) { return world.EntityManager::getEntity(id) == nullptr; }
};

} // namespace

// An entity destroyed while the systems apply their marks (a behaviour's
// initialize() runs there) used to stay in every system whose marks had been
// applied already, after its record was freed: the next entity given that
// record was refused as a member, and the kept component of the stale member
// had the transform of whatever entity took its storage committed, registered
// or not. The pools keep their blocks, so only the world's own bookkeeping
// shows it.
TEST(StandardSystems, NoSystemHoldsAnEntityDestroyedFromAnyHookInEitherOrder)
{
    struct Case {
        const char* what;
        Hook hook;
        bool ownEntity; // else an older member
    };
    const Case cases[] = {
        {"initialize() at the first update, own entity", Hook::InitializeAtStart, true},
        {"initialize() while running, own entity", Hook::Initialize, true},
        {"initialize() while running, older member", Hook::Initialize, false},
        {"onAttach() of a component attached from initialize()", Hook::OnAttach, true},
        {"preUpdate()", Hook::PreUpdate, true},
        {"update()", Hook::Update, true},
        {"draw()", Hook::Draw, true},
        {"the behaviour's destructor", Hook::BehaviourDestructor, false},
        {"a component's destructor", Hook::ComponentDestructor, false},
    };
    for (const bool transformsFirst : {true, false})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) +
                         (transformsFirst ? ", TransformSystem first" : ", SpecializationSystem first"));
            Scene w(transformsFirst);
            const EntityID older = w.make(std::make_unique<Quiet>());
            // Ids are handed out in sequence: the trigger's own id is the next one.
            const EntityID victim = c.ownEntity ? older + 1 : older;
            auto makeTrigger = [&] {
                const EntityID id = w.make(std::make_unique<Destroyer>(c.hook, victim));
                EXPECT_EQ(id, older + 1);
                return id;
            };
            EntityID trigger = 0;
            if (c.hook == Hook::InitializeAtStart)
                trigger = makeTrigger();
            w.frame();
            if (trigger == 0) {
                if (c.hook == Hook::ComponentDestructor) {
                    // The fuse must sit on the trigger, attached before registration.
                    trigger = w.world.createEntity();
                    w.world.attachComponent<TransformComponent>(trigger);
                    Fuse& fuse = w.world.attachComponent<Fuse>(trigger);
                    fuse.world = &w.world;
                    fuse.target = victim;
                    w.world.registerEntity(trigger);
                } else {
                    trigger = makeTrigger();
                }
            }
            w.frame();
            if (c.hook == Hook::BehaviourDestructor || c.hook == Hook::ComponentDestructor)
                w.world.destroyEntity(trigger);

            for (int frames = 0; !w.freed(victim) && frames < 5; ++frames)
                w.frame();
            ASSERT_TRUE(w.freed(victim));

            // Right after the victim's record and components went back:
            // an unregistered entity with a pending move, then a newcomer.
            const EntityID bystanderId = w.world.createEntity();
            TransformComponent& bystander = w.world.attachComponent<TransformComponent>(bystanderId);
            bystander.positionDelta = {7, 0};
            const EntityID newcomerId = w.make(std::make_unique<Quiet>(), {5, 0});
            Entity& newcomer = present(w.world.getEntity(newcomerId), "the newcomer");
            for (int i = 0; i < 3; ++i)
                w.frame();

            EXPECT_TRUE(w.transforms->contains(newcomer));
            EXPECT_TRUE(w.behaviours->contains(newcomer));
            EXPECT_EQ(
                present(newcomer.getComponent<TransformComponent>(), "the newcomer's transform").position,
                sf::Vector2f(5, 0))
                << "its movement is committed once";
            EXPECT_EQ(bystander.position, sf::Vector2f(0, 0)) << "an unregistered entity is never committed";
        }
}
