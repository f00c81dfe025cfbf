#pragma once

#include <SFML/System/Time.hpp>

#include <cstdint>

namespace Korvex {

/// Paces a windowed game's frames to its display, so that a game that waits
/// for the player keeps the processor as idle as the picture allows: by
/// vertical sync where it really holds frames to the display's rate, else
/// by waiting between frames up to a cap at that rate.
///
/// Vertical sync is tried first. Whether it paces cannot be asked of the
/// graphics driver (a software renderer or a virtual display accepts it, or
/// says once on SFML's error stream that it cannot, and does nothing), so the
/// pacer watches the frames: when most of the last 16
/// came in under half a refresh, vertical sync is not pacing them, and the
/// pacer caps them from then on. A slow machine's frames say nothing either
/// way, so the watch goes on for as long as vertical sync is trusted.
///
/// The cap keeps whole intervals from one frame to the next, so frames do
/// not drift; a frame that runs later than its interval is followed at once,
/// and no burst of frames makes up for it.
///
/// An Engine makes one at its first tick(); tell it of every frame shown:
///
///     window.setVerticalSyncEnabled(true);
///     Korvex::FramePacer pacer(60);
///     while (running) {
///         // ...draw, window.display()...
///         const sf::Time wait = pacer.frameShown(clock.getElapsedTime());
///         if (pacer.getMode() == Korvex::FramePacer::Mode::cap)
///             window.setVerticalSyncEnabled(false);
///         sf::sleep(wait);
///     }
class FramePacer {
  public:
    /// How frames are paced.
    enum class Mode {
        /// The display holds each frame back until it can show it.
        verticalSync,
        /// The pacer holds each frame back until its interval has passed.
        cap,
    };

    /// The rate assumed for a display whose rate cannot be told.
    static constexpr unsigned int defaultRate = 60;

    /// Paces to `refreshRate` frames a second (0: defaultRate), trying
    /// vertical sync first.
    explicit FramePacer(unsigned int refreshRate);

    /// Told at the end of every frame, once its picture was handed to the
    /// display, with the time on a clock that only goes forward; returns how
    /// long to wait before the next frame begins (zero while vertical sync
    /// paces). May switch the mode to cap, never back.
    sf::Time frameShown(sf::Time now);

    /// How frames are paced now.
    Mode getMode() const { return mode; }
    /// Frames a second.
    unsigned int getRate() const { return rate; }
    /// One frame at that rate.
    sf::Time getInterval() const { return interval; }

  private:
    unsigned int rate;
    sf::Time interval;
    Mode mode = Mode::verticalSync;
    bool started = false;
    sf::Time lastFrame;
    // The cap: when the next frame is due.
    sf::Time nextFrame;
    // Vertical sync on trial: one bit per recent frame, set when it came in
    // under half an interval, the newest lowest; and how many were seen.
    std::uint16_t quickFrames = 0;
    unsigned int framesSeen = 0;
};

} // namespace Korvex
