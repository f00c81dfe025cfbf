#include "CraftSystem.hpp"

#include "Rules.hpp"
#include "SkerrowInputs.hpp"
#include "Spawning.hpp"
#include "WaveSystem.hpp"

#include <Korvex/Engine.hpp>
#include <Korvex/InputManager.hpp>
#include <Korvex/State.hpp>

#include <array>
#include <cmath>

namespace Skerrow {
namespace {

constexpr float pi = 3.14159265f;

// One cannon of a volley: how far beside the craft's axis it sits, and
// which way it turns its shot (an index into the turns below).
struct Cannon {
    float beside;
    int turn;
};

// cos and sin of 0, 5 and 10 degrees, written out: a volley's spread needs
// no trigonometry from the C library.
constexpr float turnCos[] = {1.0f, 0.9961947f, 0.9848078f};
constexpr float turnSin[] = {0.0f, 0.08715574f, 0.17364818f};

struct Volley {
    int count;
    Cannon cannons[5];
};

const Volley volleys[] = {
    {1, {{0.0f, 0}}},
    {2, {{-5.0f, 0}, {5.0f, 0}}},
    {3, {{0.0f, 0}, {-6.0f, -1}, {6.0f, 1}}},
    {4, {{-5.0f, 0}, {5.0f, 0}, {-8.0f, -2}, {8.0f, 2}}},
    {5, {{0.0f, 0}, {-6.0f, -1}, {6.0f, 1}, {-9.0f, -2}, {9.0f, 2}}},
};

float wrappedAngle(float angle)
{
    if (angle > pi)
        return angle - 2.0f * pi;
    if (angle < -pi)
        return angle + 2.0f * pi;
    return angle;
}

} // namespace

CraftSystem::CraftSystem(Korvex::World& owner) : KindSystem<Craft>(owner) {}

const CraftSystem::Member* CraftSystem::craft() const
{
    for (const Member& member : members)
        if (member.live())
            return &member;
    return nullptr;
}

void CraftSystem::simulate(sf::Time dt)
{
    Korvex::InputManager& input = world->getState().getEngine()->getInputManager();
    forEachLive([&](Member& member) { fly(member, input, dt); });
}

void CraftSystem::fly(Member& member, Korvex::InputManager& input, sf::Time dt)
{
    Korvex::TransformComponent& transform = *member.transform;
    Craft& craft = *member.part;
    if (craft.lives <= 0) {
        transform.positionDelta = sf::Vector2f(0.0f, 0.0f);
        transform.rotationDelta = 0.0f;
        return;
    }

    float x = static_cast<float>(input.getInput(moveAcross));
    float y = static_cast<float>(input.getInput(moveDown));
    const float length = std::sqrt(x * x + y * y);
    if (length > 0.0f) {
        x /= length;
        y /= length;
    }
    const sf::Vector2f wanted(x * Rules::craftTopSpeed, y * Rules::craftTopSpeed);
    craft.velocity += (wanted - craft.velocity) * Rules::craftGrip;

    // The walls stop the craft dead in their direction, so that it does
    // not stick to them when the player turns away.
    sf::Vector2f next = transform.position + craft.velocity * dt.asSeconds();
    const float r = Rules::craftRadius;
    if (next.x < r || next.x > Rules::arenaWidth - r) {
        next.x = next.x < r ? r : Rules::arenaWidth - r;
        craft.velocity.x = 0.0f;
    }
    if (next.y < r || next.y > Rules::arenaHeight - r) {
        next.y = next.y < r ? r : Rules::arenaHeight - r;
        craft.velocity.y = 0.0f;
    }
    transform.positionDelta = next - transform.position;

    // The pointer is in window pixels, which are arena pixels: the window
    // is never scaled.
    const sf::Vector2i pointer = input.getMousePosition();
    const sf::Vector2f toPointer(static_cast<float>(pointer.x) - next.x,
                                 static_cast<float>(pointer.y) - next.y);
    const float reach = toPointer.x * toPointer.x + toPointer.y * toPointer.y;
    if (reach > 1.0f)
        craft.aim = toPointer / std::sqrt(reach);

    // The one angle of the game. atan2 is the C library's, whose last bit
    // may differ between libraries, unlike the correctly rounded square
    // roots above. That is acceptable here: every build of the game links
    // the same C library, a replay made by another build only ever warns,
    // and nothing the simulation decides follows from the angle (shots fly
    // along `aim`); the rotation only turns the craft's picture.
    transform.rotation = wrappedAngle(transform.rotation);
    const float heading = std::atan2(craft.aim.y, craft.aim.x);
    transform.rotationDelta = wrappedAngle(heading - transform.rotation);

    if (craft.shield > 0)
        --craft.shield;
    if (craft.cooldown > 0)
        --craft.cooldown;
    if (input.getInput(fire) != 0 && craft.cooldown == 0) {
        fireVolley(member);
        craft.cooldown = Rules::fireInterval;
    }
}

void CraftSystem::fireVolley(const Member& member)
{
    const WaveSystem* waves = world->getSystem<WaveSystem>();
    const std::int32_t wave = waves != nullptr ? waves->wave() : 1;
    const Volley& volley = volleys[Rules::cannons(wave) - 1];

    const sf::Vector2f aim = member.part->aim;
    const sf::Vector2f side(-aim.y, aim.x);
    const sf::Vector2f muzzle = member.next() + aim * 14.0f;
    for (int i = 0; i < volley.count; ++i) {
        const Cannon& cannon = volley.cannons[i];
        const int turn = cannon.turn < 0 ? -cannon.turn : cannon.turn;
        const float sine = cannon.turn < 0 ? -turnSin[turn] : turnSin[turn];
        const sf::Vector2f heading = aim * turnCos[turn] + side * sine;
        spawnShot(*world, muzzle + side * cannon.beside, heading * Rules::shotSpeed);
    }
}

void CraftSystem::ring(sf::Vector2f at, float radius, float width, sf::Color colour)
{
    // Sixteen segments: cos and sin of their corners are worked out once.
    static const auto corners = [] {
        std::array<sf::Vector2f, 17> points;
        for (std::size_t i = 0; i <= 16; ++i) {
            const float angle = 2.0f * pi * static_cast<float>(i) / 16.0f;
            points[i] = sf::Vector2f(std::cos(angle), std::sin(angle));
        }
        return points;
    }();
    for (std::size_t i = 0; i < 16; ++i)
        halo.quad(at + corners[i] * radius, at + corners[i + 1] * radius,
                  at + corners[i + 1] * (radius + width), at + corners[i] * (radius + width), colour);
}

void CraftSystem::draw(float alpha, sf::RenderTarget& target)
{
    batch.clear();
    halo.clear();
    ++framesDrawn;
    for (const Member& member : members) {
        if (!member.live() || member.part->lives <= 0)
            continue;
        const Craft& craft = *member.part;
        const sf::Vector2f at = drawnPosition(*member.transform, alpha);
        if (craft.shield > 0) {
            // A ring while the shield is up, fading as it runs out; the
            // craft blinks within it, five steps shown, five hidden.
            const auto strength = static_cast<sf::Uint8>(60 + 160 * craft.shield / Rules::shieldSteps);
            ring(at, 22.0f, 2.0f, sf::Color(120, 200, 255, strength));
            if ((craft.shield / 5) % 2 == 1)
                continue;
        }
        const float angle = member.transform->rotation + alpha * member.transform->rotationDelta;
        const sf::Vector2f ahead(std::cos(angle), std::sin(angle));
        const sf::Vector2f side(-ahead.y, ahead.x);

        const float speed =
            std::sqrt(craft.velocity.x * craft.velocity.x + craft.velocity.y * craft.velocity.y);
        if (speed > 40.0f) {
            const float flame = 11.0f + static_cast<float>(framesDrawn % 3) * 2.5f;
            batch.triangle(at - ahead * 6.0f + side * 4.0f, at - ahead * flame,
                           at - ahead * 6.0f - side * 4.0f, sf::Color(255, 160, 40));
        }
        batch.quad(at + ahead * 16.0f, at - ahead * 11.0f + side * 11.0f, at - ahead * 5.0f,
                   at - ahead * 11.0f - side * 11.0f, sf::Color(235, 245, 255));
        batch.triangle(at + ahead * 8.0f, at + ahead * 1.0f + side * 3.5f, at + ahead * 1.0f - side * 3.5f,
                       sf::Color(60, 170, 255));
    }
    halo.drawTo(target);
    batch.drawOpaqueTo(target);
}

} // namespace Skerrow
