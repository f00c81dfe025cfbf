#include "DemoHarness.hpp"

#include "DemoInputs.hpp"

#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace TallowinTest {

std::uint32_t bitsOf(float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

std::uint64_t bitsOf(sf::Vector2f value)
{
    return (std::uint64_t{bitsOf(value.x)} << 32) | bitsOf(value.y);
}

StreamWalk walkStream(const std::string& bytes)
{
    StreamWalk walk;
    std::size_t at = 0;
    auto byte = [&](std::size_t offset) { return static_cast<unsigned char>(bytes[offset]); };
    if (bytes.empty() || byte(0) != 0)
        return walk;
    at = 1;
    while (at < bytes.size()) {
        if (byte(at) == 255) {
            if (at + 5 > bytes.size())
                return walk;
            std::uint32_t frame = 0;
            for (int i = 3; i >= 0; --i)
                frame = (frame << 8) | byte(at + 1 + static_cast<std::size_t>(i));
            walk.escapedFrames.push_back(frame);
            at += 5;
        } else {
            at += 1;
        }
        if (at + 2 > bytes.size())
            return walk;
        const std::size_t changes = byte(at + 1);
        at += 2 + 3 * changes;
        if (at > bytes.size())
            return walk;
        ++walk.records;
    }
    walk.complete = true;
    return walk;
}

// A connection of our own: focus changes must reach the server before the
// engine's window asks it whether it has the focus.
struct DemoRun::Focus {
    Display* display = XOpenDisplay(nullptr);
    ~Focus()
    {
        if (display)
            XCloseDisplay(display);
    }
};

DemoRun::DemoRun()
    : runner(
          std::make_unique<Korvex::Engine>(sf::Vector2<int>(800, 600), "Marrowfen", 1.0f, 60, false, true)),
      focus(std::make_unique<Focus>())
{
    if (!focus->display)
        throw std::runtime_error("cannot open the display for focus control");
    // Scripted steps, thousands of them: as fast as they go.
    runner->setFramePacing(Korvex::Engine::FramePacing::unbounded);

    // As bindScriptedInputs() binds them, but the button, polled last, can
    // move the focus after all three were read.
    Korvex::InputManager& input = runner->getInputManager();
    input.bind(Tallowin::horizontalAxis, Tallowin::demoMode, [this] { return keys.horizontal; });
    input.bind(Tallowin::verticalAxis, Tallowin::demoMode, [this] { return keys.vertical; });
    input.bind(Tallowin::button, Tallowin::demoMode, [this] {
        if (focusDuringPoll) {
            setFocus(*focusDuringPoll);
            focusDuringPoll.reset();
        }
        return keys.space;
    });
    demo = runner->pushState<Tallowin::TallowinState>();
    setFocus(true);
}

DemoRun::~DemoRun() = default;

void DemoRun::tick()
{
    // Other windows on the same display may take the focus between two
    // steps; the scripts decide who has it, so assert it again every time.
    setFocus(focused);
    runner->tick();
}

void DemoRun::pressSpace()
{
    keys.space = true;
    tick();
    keys.space = false;
    tick();
}

void DemoRun::setFocus(bool focusIt)
{
    focused = focusIt;
    const auto window = static_cast<Window>(runner->getWindow()->getSystemHandle());
    if (focusIt)
        XSetInputFocus(focus->display, window, RevertToParent, CurrentTime);
    else
        XSetInputFocus(focus->display, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(focus->display, False);
}

void DemoRun::setFocusDuringNextPoll(bool focusIt)
{
    focusDuringPoll = focusIt;
}

bool DemoRun::hasFocus()
{
    return runner->getWindow()->hasFocus();
}

std::string DemoRun::overlay() const
{
    return demo->getOverlay().getString().toAnsiString();
}

} // namespace TallowinTest
