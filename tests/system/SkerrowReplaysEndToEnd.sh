#!/usr/bin/env bash
# Skerrow's replays as a person makes them, on the built program under X:
# (a) a minute of play with the keys, the mouse moved and clicked (fire),
# with --save-replays, saves a replay that --verify calls a match and that
# --play opens; (b) the same replay with one mouse record moved, saved whole
# again, is a mismatch whose window ("agrees through step A; differs at step
# B in drones") holds the changed step and names the kinds of object that
# went astray; (c) a game killed with SIGKILL while it
# records is recovered from its journal at the next start, and verifies.
# Usage: SkerrowReplaysEndToEnd.sh <skerrow executable> <korvex_move_mouse_record executable>
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$(dirname "${BASH_SOURCE[0]}")/demo.sh"
mover="$(realpath "$2")"

work="$(mktemp -d)"
pid=""
cleanup() {
  kill "$holder" 2>/dev/null || true
  # Never leave a key or a button down on a shared display.
  xdotool keyup w a s d r Escape 2>/dev/null || true
  xdotool mouseup 1 2>/dev/null || true
  [ -n "$pid" ] && end_program "$pid" KILL
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
log="logs/log-$(date +%Y-%m-%d).log"

# wait_for_log <pattern> [seconds]: waits until the log has a line matching.
wait_for_log() {
  for _ in $(seq 1 $((${2:-10} * 10))); do
    grep -qE "$1" "$log" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "the log never said /$1/:\n$(cat "$log" 2>/dev/null)"
}

# start [switches]: runs the game and gives its window, moved to the
# screen's corner, the focus; sets pid and window.
start() {
  "${launcher[@]}" "$program" "$@" >stdout.txt 2>stderr.txt &
  pid=$!
  window="$(wait_for_window Skerrow)" || fail "no window titled Skerrow: $(cat stderr.txt)"
  xdotool windowmove "$window" 0 0
  focus "$window"
}

# begin_game: the first move begins a game; pressed again only when the
# program, busy starting, read no key from the one before.
begin_game() {
  local began
  began="$(grep -c 'Game began' "$log" 2>/dev/null || true)"
  for _ in 1 2 3; do
    hold 0.3 d
    for _ in $(seq 1 20); do
      [ "$(grep -c 'Game began' "$log" 2>/dev/null || true)" -gt "$began" ] && return 0
      sleep 0.1
    done
  done
  fail "no game began after three presses of D:\n$(cat "$log")"
}

# play <seconds>: flies, moves the pointer and fires with the left button,
# round and round the arena, for about that long; when the craft's last life
# is gone, R and a move begin the next game.
play() {
  local until=$((SECONDS + $1)) i=0 keys=(d s a w) over
  over="$(grep -c 'Game over' "$log" || true)"
  while [ "$SECONDS" -lt "$until" ]; do
    xdotool mousemove --window "$window" $((160 + i * 173 % 960)) $((120 + i * 97 % 480))
    xdotool mousedown 1 sleep 0.25 mouseup 1
    hold 0.25 "${keys[$((i % 4))]}"
    i=$((i + 1))
    if [ "$(grep -c 'Game over' "$log" || true)" -gt "$over" ]; then
      over=$((over + 1))
      hold 0.3 r
      begin_game
    fi
  done
}

# verify <file or dir>: runs --verify without a display; sets `status` and
# leaves its report in verify.txt.
verify() {
  status=0
  env -u DISPLAY "$program" --verify "$1" >verify.txt 2>&1 || status=$?
}

echo "-- (a) a minute of play with keys, the mouse and fire, saved with --save-replays"
start --save-replays saved
xdotool mousemove --window "$window" 640 100
begin_game
play 60
# R ends the game (or, after the last life, does nothing that records).
hold 0.3 r
quit "$window"
mapfile -t replays < <(ls saved/*.replay 2>/dev/null | sort)
[ "${#replays[@]}" -ge 1 ] || fail "no replay saved:\n$(cat "$log")"
# Every game is one replay, and each matches.
games="$(grep -c 'Game recorded' "$log" || true)"
[ "${#replays[@]}" -eq "$games" ] || fail "${#replays[@]} replays of $games games:\n$(cat "$log")"
verify saved
[ "$status" -eq 0 ] || fail "--verify saved: status $status\n$(cat verify.txt)"
# Together they are the minute, nearly (each game waits for its first move).
total="$(grep -oE ', [0-9]+ steps' verify.txt | awk '{n += $2} END {print n + 0}')"
[ "$total" -ge 3000 ] || fail "the games run $total steps in all, not the better part of a minute"
# The longest, alone: the whole account, with the world described.
minute="$(grep -E ', [0-9]+ steps' verify.txt | sed -E 's/^([^:]+): .*, ([0-9]+) steps.*/\2 \1/' | sort -n | tail -n 1 | cut -d' ' -f2)"
steps="$(grep -F "$minute: " verify.txt | sed -E 's/.*, ([0-9]+) steps.*/\1/')"
verify "$minute"
[ "$status" -eq 0 ] || fail "--verify of $minute: status $status\n$(cat verify.txt)"
grep -q '^world: craft ' verify.txt || fail "no world line in the report:\n$(cat verify.txt)"
grep -q '^digest: craft .*, matches$' verify.txt || fail "no matching digest in the report:\n$(cat verify.txt)"

echo "-- (a) --play opens it"
start --play "$minute"
wait_for_log "Replay began"
quit "$window"

echo "-- (b) one mouse record moved: a mismatch from that step on"
# A record some way into the game while fire (input 2) is held, the pointer
# moved 50 pixels across: the volleys fired until the next record fly
# elsewhere. A volley may still hit nothing and change no digest (or the
# craft be between lives): then the next such record, each on a fresh copy.
at=$((steps / 2))
for try in 1 2 3 4 5 6 7 8; do
  cp "$minute" moved.replay
  changed="$("$mover" moved.replay "$at" 50 2)" || fail "cannot move a mouse record of $minute at frame $at or later"
  verify moved.replay
  [ "$status" -eq 0 ] || break
  [ "$try" -lt 8 ] || fail "eight mouse records moved in turn, none changed what the game did"
  at=$((changed + 1))
done
[ "$status" -eq 1 ] || fail "--verify of the moved replay: status $status, not a mismatch\n$(cat verify.txt)"
window_line="$(grep '^checkpoints: agrees through step' verify.txt)" || fail "no window in:\n$(cat verify.txt)"
agrees="$(sed -E 's/.*agrees through step ([0-9]+) .*/\1/' <<<"$window_line")"
differs="$(sed -E 's/.*differs at step ([0-9]+) .*/\1/' <<<"$window_line")"
# The record of frame F is acted on in the step that takes the frame to F + 1,
# the step a report calls F + 1 (its checkpoints are named by the frame
# reached): a change at frame 600 is outside "agrees through step 600".
step=$((changed + 1))
[ "$agrees" -lt "$step" ] && [ "$step" -le "$differs" ] ||
  fail "the record changed (frame $changed) is acted on at step $step, outside the window: $window_line"
# And it says which kinds of object went astray there.
grep -qE '\) in (craft|drones|shots|debris|arena)(, (craft|drones|shots|debris|arena))*$' <<<"$window_line" ||
  fail "the window names no kind of object: $window_line"
# Moved back, it is whole and a match again: nothing else was touched.
"$mover" moved.replay "$changed" -50 2 >/dev/null
verify moved.replay
[ "$status" -eq 0 ] || fail "moved back, --verify: status $status\n$(cat verify.txt)"

echo "-- (c) killed while recording, recovered at the next start"
start --save-replays killed
xdotool mousemove --window "$window" 640 100
begin_game
# Over a second: the journal holds a checkpoint.
play 3
end_program "$pid" KILL
pid=""
xdotool keyup w a s d 2>/dev/null || true
xdotool mouseup 1 2>/dev/null || true
compgen -G 'killed/*.replay-journal' >/dev/null || fail "no journal left: $(ls -A killed)"
start --save-replays killed
wait_for_log "Recovered replay"
quit "$window"
[ -z "$(ls -A killed | grep -E '\.replay-journal$|\.unusable' || true)" ] || fail "left behind: $(ls -A killed)"
mapfile -t recovered < <(ls killed/*.replay 2>/dev/null)
[ "${#recovered[@]}" -eq 1 ] || fail "not one replay recovered: $(ls -A killed)"
verify "${recovered[0]}"
[ "$status" -eq 0 ] || fail "--verify of the recovered replay: status $status\n$(cat verify.txt)"
grep -q 'recovered: no end digest; [1-9][0-9]* checkpoints agree' verify.txt ||
  fail "the recovered replay compared no checkpoint:\n$(cat verify.txt)"

echo "PASS"
