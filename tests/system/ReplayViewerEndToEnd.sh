#!/usr/bin/env bash
# Watching a replay, on the built program under X: a 10-second recording is
# saved with --save-replays; `tallowin --play FILE` with `=` pressed three
# times plays it out in well under its length; with `P` and `Home` the ball
# stands where the recording began, `=` pressed three times leaves the paused
# picture as it is, and five presses of `.` move it by exactly five steps
# (10 pixels each) in the window's own pixels.
# Usage: ReplayViewerEndToEnd.sh <path of the tallowin executable>
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$(dirname "${BASH_SOURCE[0]}")/demo.sh"
command -v import >/dev/null || { echo "needs import (ImageMagick)"; exit 1; }

work="$(mktemp -d)"
pid=""
cleanup() {
  kill "$holder" 2>/dev/null || true
  xdotool keyup Right space 2>/dev/null || true
  [ -n "$pid" ] && end_program "$pid"
  rm -rf "$work"
}
trap cleanup EXIT

# grab <window id> <file>: the window's pixels, taken from outside; a paused
# engine runs no step, so Print Screen would see nothing.
grab() {
  import -window "$1" "$2"
}

# A log line's arrival, polled: prints the seconds from `since` (date +%s.%N).
wait_for_log() {
  local log="$1" pattern="$2" since="$3"
  for _ in $(seq 1 200); do
    if [ -f "$log" ] && grep -qE "$pattern" "$log"; then
      awk -v now="$(date +%s.%N)" -v since="$since" 'BEGIN {printf "%.3f\n", now - since}'
      return 0
    fi
    sleep 0.02
  done
  return 1
}

echo "-- a 10-second recording: Right for half a second, then still"
mkdir "$work/record"
cd "$work/record"
"${launcher[@]}" "$program" --save-replays saved --v=0 >stdout.txt 2>stderr.txt &
pid=$!
window="$(wait_for_window Marrowfen)" || fail "no window titled Marrowfen"
focus "$window"
hold 0.5 Right
sleep 9.5
hold 0.1 space
quit "$window"
replays=(saved/tallowin-*.replay)
[ -f "${replays[0]}" ] || fail "no replay saved: $(ls -a saved)"
replay="$work/record/${replays[0]}"

echo "-- = three times: 8x, the playback ends in under 2.5 s"
mkdir "$work/fast"
cd "$work/fast"
log="logs/log-$(date +%Y-%m-%d).log"
"${launcher[@]}" "$program" --play "$replay" >stdout.txt 2>stderr.txt &
pid=$!
window="$(wait_for_window Marrowfen)" || fail "no window titled Marrowfen with --play"
focus "$window"
start="$(date +%s.%N)"
xdotool key equal equal equal
took="$(wait_for_log "$log" "Playback ended" "$start")" || fail "the playback did not end:\n$(cat "$log")"
echo "the playback ended ${took} s after the first ="
awk -v took="$took" 'BEGIN {exit !(took < 2.5)}' || fail "the 10-second replay took $took s at 8x"
quit "$window"

echo "-- P and Home, then = three times: the paused picture stays; then . five times: five steps of 10 pixels"
mkdir "$work/steps"
cd "$work/steps"
"${launcher[@]}" "$program" --play "$replay" >stdout.txt 2>stderr.txt &
pid=$!
window="$(wait_for_window Marrowfen)" || fail "no window titled Marrowfen with --play"
focus "$window"
xdotool key p Home
sleep 0.5
grab "$window" start.png
read -r w h x y <<<"$(ball_box start.png)"
# The ball is drawn up to one step's movement ahead of the committed start.
[ "$y" -eq 292 ] && [ "$x" -ge 392 ] && [ "$x" -le 402 ] ||
  fail "Home left the ball at $w $h $x $y, not where the recording began (392 292)"
# The recording begins with Right held: the ball moves in this step, and a
# picture drawn past it would show.
for n in 1 2 3; do
  xdotool key equal
  sleep 0.3
  grab "$window" "faster$n.png"
  [ "$(ball_box "faster$n.png")" = "$(ball_box start.png)" ] ||
    fail "= $n times moved the paused ball from $(ball_box start.png) to $(ball_box "faster$n.png")"
done
for _ in 1 2 3 4 5; do
  xdotool key period
  sleep 0.1
done
sleep 0.3
grab "$window" stepped.png
read -r _ _ x2 y2 <<<"$(ball_box stepped.png)"
moved=$((x2 - x))
echo "five steps moved the ball from x $x to x $x2"
# Each step moves 600 px/s × 1/60 s, a hair under 10 px: 49.998 in all.
[ "$y2" -eq "$y" ] && [ "$moved" -ge 49 ] && [ "$moved" -le 50 ] ||
  fail "five steps moved the ball by $moved px (y $y to $y2), expected 50"
sleep 0.5
grab "$window" still.png
[ "$(ball_box still.png)" = "$(ball_box stepped.png)" ] || fail "the paused ball moved on its own"
quit "$window"

echo "PASS"
