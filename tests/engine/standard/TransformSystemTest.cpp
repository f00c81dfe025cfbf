/*
 * Checks how transforms commit their pending deltas, combine through parents and keep their place
 * when the hierarchy changes. Apart from the first, each test builds a world of its own and
 * compares current values with the "next" ones, which include the deltas. Two calls drive the
 * state: world.update lets registered entities join the systems and takes destroyed ones out, and
 * preUpdate then commits the members. A test about committing therefore updates first, while
 * queries and parenting work as soon as an entity is registered. Later tests put in subclasses of
 * the system and the world to reach broken hierarchies.
 */
#include <Korvex/TransformSystem.hpp>
#include <Korvex/WorldState.hpp>

#include "engine/ecs/WorldTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using Korvex::Entity;
using Korvex::EntityID;
using Korvex::TransformComponent;
using Korvex::TransformSystem;
using Korvex::World;

using KorvexTest::messageOf;
using KorvexTest::step;
using KorvexTest::TestState;

namespace {

const float pi = 3.14159265358979f;
// An absolute bound for results that went through float sines and cosines, where a quarter turn
// leaves a tiny remainder instead of zero. Values that are only added are mostly compared exactly.
const float tolerance = 1e-3f;

// The expression is evaluated once into v_, though both coordinates are tested. The do/while makes
// the macro a single statement, and the checks are non-fatal, so a failure in x still lets y be
// reported.
#define EXPECT_VEC_NEAR(actual, ex, ey)                                                                      \
    do {                                                                                                     \
        const sf::Vector2f v_ = (actual);                                                                    \
        EXPECT_NEAR(v_.x, (ex), tolerance) << #actual;                                                       \
        EXPECT_NEAR(v_.y, (ey), tolerance) << #actual;                                                       \
    } while (false)

// Members are initialised in the order they stand: world refers into state and the system is added
// through world, so state has to come first.
struct Fixture {
    TestState state;
    World& world = state.world;
    TransformSystem& transforms = world.addSystem<TransformSystem>();

    // A registered entity with a transform at the given place.
    Entity& make(sf::Vector2f position = {}, float rotation = 0)
    {
        // The entity can be parented and queried as soon as this returns, but it is not a member
        // of the system, and so is not committed, until the next world.update.
        const EntityID id = world.createEntity();
        TransformComponent& transform = world.attachComponent<TransformComponent>(id);
        transform.position = position;
        transform.rotation = rotation;
        return world.registerEntity(id);
    }

    static TransformComponent& of(Entity& entity)
    {
        return KorvexTest::present(entity.getComponent<TransformComponent>(), "the entity's transform");
    }
};

} // namespace

// The origin is taken away first, then the rest is turned by minus the angle, and the result is
// written back into the point. For (100, 110) around (100, 100) at a quarter turn, the offset (0,
// 10) becomes (10, 0).
TEST(TransformSystem, RotateAroundTurnsAWorldPointIntoAParentsFrame)
{
    struct Case {
        sf::Vector2f point, origin;
        float angle;
        sf::Vector2f expected;
    };
    const Case cases[] = {
        {{5, 7}, {0, 0}, 0, {5, 7}},
        {{15, 27}, {10, 20}, 0, {5, 7}},
        {{100, 110}, {100, 100}, pi / 2, {10, 0}},
        {{0, 1}, {0, 0}, -pi / 2, {-1, 0}},
        {{-3, 0}, {-4, 0}, pi, {-1, 0}},
    };
    for (const Case& c : cases) {
        sf::Vector2f point = c.point;
        Korvex::rotateAround(point, c.origin, c.angle);
        EXPECT_NEAR(point.x, c.expected.x, tolerance)
            << c.point.x << "," << c.point.y << " angle " << c.angle;
        EXPECT_NEAR(point.y, c.expected.y, tolerance)
            << c.point.x << "," << c.point.y << " angle " << c.angle;
    }
}

TEST(TransformSystem, WantsEntitiesWithATransformOnly)
{
    Fixture f;
    Entity& moving = f.make();
    const EntityID bare = f.world.createEntity();
    Entity& bareEntity = f.world.registerEntity(bare);
    // Registration alone does not make a member, so without this update the first check would
    // fail.
    f.world.update(step);
    EXPECT_TRUE(f.transforms.contains(moving));
    EXPECT_FALSE(f.transforms.contains(bareEntity));
}

TEST(TransformSystem, CommitAddsTheDeltasAndClearsThem)
{
    Fixture f;
    Entity& moving = f.make({1, 2}, 0.5f);
    Entity& still = f.make({3, 4}, 0.25f);
    // Both entities have to be members before preUpdate reaches them. The deltas are set
    // afterwards and stay pending until that call.
    f.world.update(step);
    f.of(moving).positionDelta = {10, -4};
    f.of(moving).rotationDelta = 0.125f;
    f.of(moving).skipInterpolation = true;
    f.of(still).skipInterpolation = true;

    f.world.preUpdate();

    // (1, 2) plus (10, -4) is (11, -2). The deltas must be zero afterwards, or the next commit
    // would add the same move again.
    EXPECT_EQ(f.of(moving).position, sf::Vector2f(11, -2));
    EXPECT_FLOAT_EQ(f.of(moving).rotation, 0.625f);
    EXPECT_EQ(f.of(moving).positionDelta, sf::Vector2f(0, 0));
    EXPECT_EQ(f.of(moving).rotationDelta, 0.0f);
    EXPECT_FALSE(f.of(moving).skipInterpolation);
    EXPECT_EQ(f.of(still).position, sf::Vector2f(3, 4));
    EXPECT_FLOAT_EQ(f.of(still).rotation, 0.25f);
    EXPECT_FALSE(f.of(still).skipInterpolation) << "cleared even with zero deltas";
}

TEST(TransformSystem, CommitSkipsTransformsOfEntitiesBeingDestroyed)
{
    Fixture f;
    Entity& doomed = f.make({1, 1});
    f.world.update(step);
    f.of(doomed).positionDelta = {5, 5};
    f.world.destroyEntity(doomed);
    // The transform of a destroyed entity can still be read until an update removes it. Position
    // and delta must both be untouched, which shows that the commit passed it over.
    f.world.preUpdate();
    EXPECT_EQ(f.of(doomed).position, sf::Vector2f(1, 1));
    EXPECT_EQ(f.of(doomed).positionDelta, sf::Vector2f(5, 5));
}

TEST(TransformSystem, RootQueriesAnswerWithItsOwnTransform)
{
    Fixture f;
    Entity& root = f.make({3, 4}, 0.5f);
    f.of(root).positionDelta = {1, -1};
    f.of(root).rotationDelta = 0.25f;
    // No update has run, because the queries read the transform and need no membership. The
    // pending delta must not leak into the plain queries: (3, 4) stays, and only the next position
    // is (4, 3).
    EXPECT_EQ(f.transforms.getGlobalPosition(root), sf::Vector2f(3, 4));
    EXPECT_EQ(f.transforms.getGlobalRotation(root), 0.5f);
    EXPECT_EQ(f.transforms.getNextGlobalPosition(root), sf::Vector2f(4, 3));
    EXPECT_EQ(f.transforms.getNextGlobalRotation(root), 0.75f);
}

TEST(TransformSystem, QueriesWalkUpThroughRotatedParents)
{
    Fixture f;
    Entity& root = f.make({100, 100}, pi / 2);
    Entity& child = f.make({100, 100});
    Entity& grandchild = f.make({100, 100});
    // Parenting rewrites the local transform to keep the world one, so the local values this test
    // wants are set after it. Set earlier, they would be taken for world values and converted.
    f.transforms.setParent(child, root);
    f.transforms.setParent(grandchild, child);
    f.of(child).position = {10, 0};
    f.of(child).rotation = pi / 2;
    f.of(grandchild).position = {0, 5};

    EXPECT_VEC_NEAR(f.transforms.getGlobalPosition(child), 100, 110);
    EXPECT_NEAR(f.transforms.getGlobalRotation(child), pi, tolerance);
    // The grandchild's (0, 5), turned by its parent's global pi, is (0, -5).
    EXPECT_VEC_NEAR(f.transforms.getGlobalPosition(grandchild), 100, 105);

    // Deltas count at every level. The root ends at (0, 0) without rotation, so the child's next
    // local (10, 10) is also its global place. The child then stands at pi / 2, which turns the
    // grandchild's (0, 5) into (-5, 0) and puts it at (5, 10).
    f.of(root).rotationDelta = -pi / 2;
    f.of(root).positionDelta = {-100, -100};
    f.of(child).positionDelta = {0, 10};
    EXPECT_NEAR(f.transforms.getNextGlobalRotation(child), pi / 2, tolerance);
    EXPECT_VEC_NEAR(f.transforms.getNextGlobalPosition(child), 10, 10);
    EXPECT_VEC_NEAR(f.transforms.getNextGlobalPosition(grandchild), 5, 10);
}

TEST(TransformSystem, SetParentKeepsTheWorldTransformAndWhereThePendingMoveEnds)
{
    Fixture f;
    Entity& parent = f.make({50, -20}, 0.7f);
    Entity& child = f.make({80, 30}, 0.2f);
    f.of(parent).positionDelta = {3, 4};
    f.of(parent).rotationDelta = 0.1f;
    f.of(child).positionDelta = {-6, 2};
    f.of(child).rotationDelta = -0.3f;
    f.of(child).skipInterpolation = true;

    // Two world states must survive: the child's present (80, 30) at 0.2, and its goal (74, 32) at
    // -0.1. The parent moves as well, to (53, -16) at 0.8, so turning the old delta into the
    // parent's frame is not enough. The new delta has to lead from the local place under the
    // parent's current transform to the one under its next.
    f.transforms.setParent(child, parent);

    EXPECT_EQ(f.transforms.getParent(child), parent.getId());
    EXPECT_EQ(f.transforms.getChildren(parent), std::vector<EntityID>{child.getId()});
    EXPECT_VEC_NEAR(f.transforms.getGlobalPosition(child), 80, 30);
    EXPECT_NEAR(f.transforms.getGlobalRotation(child), 0.2f, tolerance);
    EXPECT_VEC_NEAR(f.transforms.getNextGlobalPosition(child), 74, 32);
    EXPECT_NEAR(f.transforms.getNextGlobalRotation(child), -0.1f, tolerance);

    // The commit lands where the move would have ended without the parent.
    f.world.update(step);
    f.world.preUpdate();
    EXPECT_VEC_NEAR(f.transforms.getGlobalPosition(child), 74, 32);
    EXPECT_NEAR(f.transforms.getGlobalRotation(child), -0.1f, tolerance);
}

TEST(TransformSystem, SetParentRefusesWhatWouldBreakTheHierarchy)
{
    Fixture f;
    // The messages below quote ids, which follow the order of creation: a is 2, b 3, c 4, other 5,
    // bare 6, unregistered 7 and doomed 8. Adding or moving an entity here changes the expected
    // texts.
    Entity& a = f.make();
    Entity& b = f.make();
    Entity& c = f.make();
    f.transforms.setParent(b, a);
    f.transforms.setParent(c, b);
    Entity& other = f.make();
    const EntityID bareId = f.world.createEntity();
    Entity& bare = f.world.registerEntity(bareId);
    const EntityID loneId = f.world.createEntity();
    f.world.attachComponent<TransformComponent>(loneId);
    Entity& unregistered = *f.world.getEntity(loneId);
    Entity& doomed = f.make();
    // No update follows, so the refusals below show that an entity is invalid, as child or as
    // parent, from this call on.
    f.world.destroyEntity(doomed);

    struct Case {
        Entity& child;
        Entity& parent;
        std::string message;
    };
    const Case cases[] = {
        {a, a, "Making entity #2 the parent of entity #2 would create a cycle"},
        {a, c, "Making entity #4 the parent of entity #2 would create a cycle"},
        {c, other, "Child entity (#4) already has a parent (#3)"},
        {bare, a, "Child entity (#6) does not have a transform component"},
        {other, bare, "Parent entity (#6) does not have a transform component"},
        {unregistered, a, "Entity #7 must be registered before it joins a hierarchy"},
        {doomed, a, "Tried to parent an Entity with an invalid ID (8)"},
        {other, doomed, "Tried to parent an Entity with an invalid ID (8)"},
    };
    for (const Case& refused : cases) {
        EXPECT_EQ(messageOf([&] { f.transforms.setParent(refused.child, refused.parent); }), refused.message);
    }
    // Zero stands for no parent. A refusal must come before either side is written, so that the
    // parents' lists and the children's parent ids still agree.
    EXPECT_EQ(f.transforms.getParent(a), 0u);
    EXPECT_EQ(f.transforms.getChildren(a), std::vector<EntityID>{b.getId()});
    EXPECT_EQ(f.transforms.getParent(c), b.getId());
    EXPECT_TRUE(f.transforms.getChildren(other).empty());
    EXPECT_EQ(f.transforms.getParent(other), 0u);
}

TEST(TransformSystem, UnparentKeepsTheWorldTransformAndConvertsTheMove)
{
    Fixture f;
    Entity& parent = f.make({100, 100}, pi / 2);
    Entity& first = f.make({100, 110}, pi / 2);
    Entity& second = f.make({90, 100});
    f.transforms.setParent(first, parent);
    f.transforms.setParent(second, parent);
    EXPECT_VEC_NEAR(f.of(first).position, 10, 0);
    f.of(parent).rotationDelta = pi / 2;
    f.of(first).positionDelta = {0, 10};
    f.of(first).skipInterpolation = true;
    // Taken before the change, to hold the converted move against. The parent ends at a half turn,
    // which makes the child's next local (10, 10) into (-10, -10) and brings it to (90, 90).
    const sf::Vector2f nextPosition = f.transforms.getNextGlobalPosition(first);
    const float nextRotation = f.transforms.getNextGlobalRotation(first);

    f.transforms.unparent(first);

    EXPECT_EQ(f.transforms.getParent(first), 0u);
    EXPECT_EQ(f.transforms.getChildren(parent), std::vector<EntityID>{second.getId()})
        << "the other child stays";
    // Without a parent, local and world values are the same, so the component itself must now hold
    // the world place.
    EXPECT_VEC_NEAR(f.of(first).position, 100, 110);
    EXPECT_NEAR(f.of(first).rotation, pi / 2, tolerance);
    EXPECT_VEC_NEAR(f.transforms.getNextGlobalPosition(first), nextPosition.x, nextPosition.y);
    EXPECT_NEAR(f.transforms.getNextGlobalRotation(first), nextRotation, tolerance);
    EXPECT_VEC_NEAR(nextPosition, 90, 90);
    EXPECT_FALSE(f.of(first).skipInterpolation);
}

TEST(TransformSystem, UnparentErrors)
{
    Fixture f;
    Entity& parent = f.make();
    Entity& child = f.make({5, 0});
    f.transforms.setParent(child, parent);
    const EntityID bareId = f.world.createEntity();
    Entity& bare = *f.world.getEntity(bareId);

    // Neither call changes anything: an entity without a transform is turned away, and one at the
    // top of a hierarchy has nothing to be detached from.
    EXPECT_EQ(messageOf([&] { f.transforms.unparent(bare); }),
              "Child entity (#4) does not have a transform component");
    EXPECT_EQ(messageOf([&] { f.transforms.unparent(parent); }), "Tried to unparent parentless entity (#2)");
    EXPECT_EQ(f.transforms.getParent(child), parent.getId()) << "unchanged";
}

namespace {

// Lets its entities go without seeing to their parents and children, when
// told to: the hierarchy is then left as a system that forgot it leaves it.
class Forgetful : public TransformSystem {
  public:
    using TransformSystem::TransformSystem;
    // With forget set, the call goes past TransformSystem to its base, so the entity is still
    // marked for removal but the hierarchy work is left out.
    void markToRemove(Entity& entity) override
    {
        if (forget)
            SetSystem::markToRemove(entity);
        else
            TransformSystem::markToRemove(entity);
    }
    bool forget = false;
};

// A world whose ids run out at 8, so that a freed id comes back soon.
class SmallWorldState : public Korvex::State {
  public:
    class SmallWorld : public World {
      public:
        using World::World;
        EntityID getIdLimit() override { return 8; }
    };
    SmallWorldState() : State(nullptr), world(*this) {}
    void preUpdate() override {}
    void draw(float, sf::RenderTarget&) override {}
    std::string getName() override { return "SmallWorldState"; }
    SmallWorld world;
};

} // namespace

// The hierarchy checks what it relies on: a parent that is gone, a child
// that is gone, a parent that no longer lists its child.
TEST(TransformSystem, ABrokenHierarchyIsReportedWhereItIsFound)
{
    SmallWorldState state;
    World& world = state.world;
    Forgetful& transforms = world.addSystem<Forgetful>();
    const auto make = [&](sf::Vector2f position) -> Entity& {
        const EntityID id = world.createEntity();
        world.attachComponent<TransformComponent>(id).position = position;
        return world.registerEntity(id);
    };
    Entity& parent = make({1, 1});
    Entity& child = make({6, 1});
    Entity& orphan = make({0, 0});
    // The order of these two calls decides the order of the parent's list, and with it which child
    // the failing destruction meets first.
    transforms.setParent(orphan, parent);
    transforms.setParent(child, parent);
    world.update(step);
    // Copied while the entities exist, since the references to orphan and parent must not be used
    // once they have been removed.
    const EntityID parentId = parent.getId(), childId = child.getId(), orphanId = orphan.getId();

    // The orphan, listed first, goes without telling its parent.
    transforms.forget = true;
    world.destroyEntity(orphanId);
    world.update(step);
    transforms.forget = false;
    // The children are seen to before the parent is given up, so the throw leaves the parent in
    // the world.
    EXPECT_EQ(messageOf([&] { world.destroyEntity(parentId); }),
              "Child with id #" + std::to_string(orphanId) + " does not exist");
    EXPECT_EQ(world.getEntity(parentId), &parent) << "not destroyed";
    EXPECT_EQ(world.getEntity(childId), &child) << "the error came before the other child";

    // The parent goes without telling its child.
    transforms.forget = true;
    // Now the destruction goes through, because the parent's list with the missing id is no longer
    // looked at. The child keeps the id of a parent that is gone.
    world.destroyEntity(parentId);
    world.update(step);
    transforms.forget = false;
    EXPECT_EQ(messageOf([&] { transforms.unparent(child); }),
              "Parent entity (#" + std::to_string(parentId) + ") does not exist");
    EXPECT_EQ(transforms.getParent(child), parentId) << "unchanged";

    // Its id comes back on an entity that has no children.
    EntityID reused = 0;
    while (reused != parentId)
        reused = world.createEntity();
    // The child's local place is still (5, 0), from (6, 1) under a parent at (1, 1). With this
    // entity at (100, 100) under the parent's id, detaching gives (105, 100).
    world.attachComponent<TransformComponent>(reused).position = {100, 100};
    EXPECT_EQ(messageOf([&] { transforms.unparent(child); }), "Parent entity (#" + std::to_string(parentId) +
                                                                  ") does not have child #" +
                                                                  std::to_string(childId));
    EXPECT_EQ(transforms.getParent(child), 0u) << "detached all the same";
    // Its world position is worked out under the entity now found at the parent's id.
    EXPECT_VEC_NEAR(Fixture::of(child).position, 105, 100);
}

TEST(TransformSystem, DestroyingAParentHandlesChildrenByFlagAndDepth)
{
    Fixture f;
    Entity& root = f.make({10, 10}, pi / 2);
    Entity& child = f.make({10, 20});
    Entity& survivor = f.make({0, 20}, 0.3f);
    Entity& grandchild = f.make({10, 30});
    Entity& orphanedGrandchild = f.make({20, 40});
    f.transforms.setParent(child, root);
    f.transforms.setParent(survivor, root);
    f.transforms.setParent(grandchild, child);
    f.transforms.setParent(orphanedGrandchild, child);
    f.of(survivor).destroyWithParent = false;
    f.of(orphanedGrandchild).destroyWithParent = false;
    // Gives the survivor a move it has only through the root. It lies at (-10, 10) from the root,
    // and another 0.5 radians would bring it to about (-3.57, 13.98). When the root goes, that has
    // to become the survivor's own delta.
    f.of(root).rotationDelta = 0.5f;
    const sf::Vector2f survivorNext = f.transforms.getNextGlobalPosition(survivor);
    f.world.update(step);
    const EntityID childId = child.getId(), grandchildId = grandchild.getId();

    f.world.destroyEntity(root);

    // No update has run since destroyEntity: getEntity no longer finds the descendants at once,
    // while the system's set is checked only after the next update.
    EXPECT_EQ(f.world.getEntity(childId), nullptr) << "destroyed with its parent";
    EXPECT_EQ(f.world.getEntity(grandchildId), nullptr) << "and its own child in turn";
    EXPECT_EQ(f.transforms.getParent(survivor), 0u);
    EXPECT_VEC_NEAR(f.of(survivor).position, 0, 20);
    EXPECT_NEAR(f.of(survivor).rotation, 0.3f, tolerance);
    EXPECT_VEC_NEAR(f.transforms.getNextGlobalPosition(survivor), survivorNext.x, survivorNext.y);
    EXPECT_EQ(f.transforms.getParent(orphanedGrandchild), 0u);
    EXPECT_VEC_NEAR(f.of(orphanedGrandchild).position, 20, 40);

    f.world.update(step);
    EXPECT_EQ(KorvexTest::listed(f.transforms.getEntities()),
              KorvexTest::listed(std::set<Entity*>{&survivor, &orphanedGrandchild}));
}

TEST(TransformSystem, DestroyingAChildLeavesItsSiblingsInOrder)
{
    Fixture f;
    Entity& parent = f.make();
    std::vector<Entity*> children;
    for (int i = 0; i < 4; ++i) {
        children.push_back(&f.make());
        f.transforms.setParent(*children.back(), parent);
    }
    // Removal from the middle must close the gap and keep the order: filling it with the last
    // child would give 0, 3, 2.
    f.world.destroyEntity(*children[1]);
    EXPECT_EQ(f.transforms.getChildren(parent),
              (std::vector<EntityID>{children[0]->getId(), children[2]->getId(), children[3]->getId()}));
}

TEST(TransformSystem, HierarchyBuiltBeforeTheEntitiesJoinedIsUndoneOnDestruction)
{
    Fixture f;
    // Runs while the world has none of these entities, so they are registered but not yet members
    // when the parent is destroyed. Their hierarchy has to be undone all the same.
    f.world.update(step);
    Entity& parent = f.make();
    Entity& child = f.make({4, 4});
    Entity& keeper = f.make({8, 8});
    f.transforms.setParent(child, parent);
    f.transforms.setParent(keeper, parent);
    f.of(keeper).destroyWithParent = false;
    const EntityID childId = child.getId();

    f.world.destroyEntity(parent); // before the marks that would let them join
    EXPECT_EQ(f.world.getEntity(childId), nullptr);
    EXPECT_EQ(f.transforms.getParent(keeper), 0u);
    f.world.update(step);
    EXPECT_EQ(KorvexTest::listed(f.transforms.getEntities()), KorvexTest::listed(std::set<Entity*>{&keeper}));
    EXPECT_VEC_NEAR(f.transforms.getGlobalPosition(keeper), 8, 8);
}

// The commit walks the members' transforms where they lie in their pool:
// a member's transform is committed by each system that holds it, nothing
// else is, and a place a member left is not committed for its next owner.
TEST(TransformSystem, CommitReachesExactlyTheMembersOfEachSystem)
{
    class Choosy : public TransformSystem {
      public:
        using TransformSystem::TransformSystem;
        // destroyWithParent serves here only as a mark to choose by, since nothing in this test
        // has a parent. The fixture's own system takes all three entities, this one two of them.
        bool wantsEntity(Entity& entity) override
        {
            const TransformComponent* transform = entity.getComponent<TransformComponent>();
            return transform != nullptr && transform->destroyWithParent;
        }
    };
    Fixture f;
    Choosy& choosy = f.world.addSystem<Choosy>();
    const auto make = [&](float dx, bool chosen) -> Entity& {
        const EntityID id = f.world.createEntity();
        TransformComponent& transform = f.world.attachComponent<TransformComponent>(id);
        transform.destroyWithParent = chosen;
        // The deltas in this test start as different powers of two, so a wrongly committed one can
        // be told from the sum.
        transform.positionDelta = {dx, 0};
        return f.world.registerEntity(id);
    };
    Entity& both = make(1, true);
    Entity& plainOnly = make(2, false);
    Entity& leaving = make(4, true);
    f.world.update(step);
    // Belongs to no entity but comes from the same world as the members' transforms, so a commit
    // that ran over every transform would move it.
    TransformComponent* loose = f.world.createComponent<TransformComponent>();
    loose->positionDelta = {8, 0};

    // Called directly so that this system alone commits. world.preUpdate would let the fixture's
    // system move plainOnly too.
    choosy.preUpdate();
    EXPECT_EQ(Fixture::of(both).position, sf::Vector2f(1, 0));
    EXPECT_EQ(Fixture::of(plainOnly).position, sf::Vector2f(0, 0)) << "not a member of this system";
    EXPECT_EQ(Fixture::of(leaving).position, sf::Vector2f(4, 0));
    EXPECT_EQ(loose->position, sf::Vector2f(0, 0)) << "no entity's";

    f.world.destroyEntity(leaving);
    // Takes leaving out of both systems, so that its place in the pool may go to newcomer.
    // Newcomer is not registered, and its delta must stay pending.
    f.world.update(step);
    const EntityID newcomerId = f.world.createEntity();
    TransformComponent& newcomer = f.world.attachComponent<TransformComponent>(newcomerId);
    newcomer.positionDelta = {16, 0};
    Fixture::of(both).positionDelta = {1, 0};
    Fixture::of(plainOnly).positionDelta = {2, 0};
    // Both systems hold the entity named both. The first commit adds 1 and clears the delta, so
    // the second adds nothing, and 1 + 1 gives 2 rather than 3.
    f.world.preUpdate();
    EXPECT_EQ(Fixture::of(both).position, sf::Vector2f(2, 0)) << "committed once, by the first system";
    EXPECT_EQ(Fixture::of(plainOnly).position, sf::Vector2f(2, 0));
    EXPECT_EQ(newcomer.position, sf::Vector2f(0, 0)) << "unregistered, wherever its transform lies";
}
