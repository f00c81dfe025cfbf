#pragma once

#include <Korvex/GameCommandLine.hpp>
#include <Korvex/ReplayService.hpp>

#include <SFML/System/Vector2.hpp>

#include <functional>
#include <string>
#include <vector>

namespace Korvex {

class ReplayViewer;
class State;

/// A switch of a game's own, beside the engine's: it takes one value.
struct GameSwitch {
    /// Its name without the dashes: "swarm".
    std::string name;
    /// What the usage text calls its value: "N".
    std::string value;
    /// What it does, for the usage text: lines of at most 64 characters,
    /// separated by line feeds.
    std::string description;
    /// Whether it applies to --verify too, and is shown with it.
    bool withVerify = false;
};

/// What a game's usage text says in its own words; the engine writes the
/// rest, its own switches with the words every game shares (usageText()).
/// Each text is lines of at most 64 characters, separated by line feeds.
struct GameUsage {
    /// What --save-replays DIR saves.
    std::string saveReplays;
    /// What --verify FILE|DIR... checks, and its exit statuses.
    std::string verify;
    /// Lines after the switches (the keys, say), each ending in a line feed.
    std::string notes;
};

/// A replayed game's program as it states itself once: runGameProgram() is
/// then all its main() does. The engine gives every such program the same
/// command line (GameCommandLine), the same verify report
/// (verifyReplays()), recovery of what an earlier run left behind, the
/// replay viewer, the guarded run (runGuarded()), the recording in progress
/// saved at the end, and stop signals that end it as they would.
struct GameProgram {
    /// The program's name, which its messages begin with: "skerrow".
    std::string name;
    /// What its usage text says in its own words.
    GameUsage usage;
    /// The game's own switches, each taking a value (GameCommandLine::own).
    std::vector<GameSwitch> switches;
    /// The game as the command line asks for it; throws UsageError for a
    /// value of its own switches that it does not take.
    std::function<ReplayGame(const GameCommandLine& line)> game;
    /// The window's title.
    std::string title;
    /// The logical resolution.
    sf::Vector2i size;
    /// What a verify report calls the game's state where a replay ends
    /// (VerifyRequest::digestLabel).
    std::string digestLabel;
    /// Hooks a start state of the game (the first, and each that a seek of
    /// the viewer makes) so that every recording it stops is handed to
    /// `replays` (ReplayService::save()), and to `viewer` when the game
    /// plays it back at once (ReplayViewer::watch()).
    std::function<void(State& state, ReplayService& replays, ReplayViewer& viewer)> hook;
};

/// The usage text of `program`: its synopsis, then the game's own switches
/// and the engine's, each with what it does, the game's notes and the
/// logging library's switches.
std::string usageText(const GameProgram& program);

/// The program's main(): reads the command line (a usage error exits with
/// status 2), prints the usage (--help), verifies (--verify, exiting with
/// verifyReplays()'s status, the engine's log lines going nowhere), or runs
/// the game in a window: logging set up, the replay directory's leftovers
/// recovered, the replay to play (--play FILE) read first (a file that
/// cannot be played exits with status 2), every recording saved
/// (--save-replays DIR), the one in progress too when the game ends in the
/// middle of it. Returns 0, or 1 when the game failed (reported in the
/// "Error!" notice), when no X display is set, or when logging cannot be
/// set up. A stop signal ends the program as the signal would have.
///
/// `exiting` logs "Exiting" once the game has ended, just before a stop
/// signal ends the program: written in the game's main(), so that the line
/// names the entry point's file as the log promises.
int runGameProgram(const GameProgram& program, int argc, char* argv[], const std::function<void()>& exiting);

} // namespace Korvex
