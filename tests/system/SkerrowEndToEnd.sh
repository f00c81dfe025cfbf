#!/usr/bin/env bash
# Skerrow as a person plays it, on the built program under X, with keys and
# the mouse: the first move begins a game, the craft flies and turns toward
# the pointer, the left button fires shots, R ends the game; then, against a
# swarm, shots kill drones until the last life goes, the game is over, R
# makes a fresh start that the next move begins, and Escape ends the program
# with status 0. What happens is read off the game's own screenshots (Print
# Screen) and its log.
# Usage: SkerrowEndToEnd.sh <path of the skerrow executable>
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$(dirname "${BASH_SOURCE[0]}")/demo.sh"

work="$(mktemp -d)"
pid=""
cleanup() {
  kill "$holder" 2>/dev/null || true
  # Never leave a key or a button down on a shared display.
  xdotool keyup d w a r Print Escape 2>/dev/null || true
  xdotool mouseup 1 2>/dev/null || true
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The colours the game draws its craft, cockpit and shots in, without
# blending, so that their pixels keep them exactly. (`shot`, from demo.sh,
# names the newest screenshot.)
craft_colour="rgb(235,245,255)"
cockpit_colour="rgb(60,170,255)"
shot_colour="rgb(140,235,255)"

# box <png> <colour>: "width height x y" of the pixels of that colour below
# the score line, in window pixels; empty when there is none.
box() {
  convert "$1" -crop 1280x656+0+64 +repage -fill black +opaque "$2" -format '%@' info: |
    sed -E 's/^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$/\1 \2 \3 \4/' | awk 'NF == 4 && $1 > 0 {print $1, $2, $3, $4 + 64}'
}

# centre <png> <colour>: the middle of box, as "x y" (times two, to stay whole).
centre() {
  box "$1" "$2" | awk '{print 2 * $3 + $1, 2 * $4 + $2}'
}

# pixels <png> <colour> [geometry]: how many pixels have that colour.
pixels() {
  convert "$1" -crop "${3:-1280x720+0+0}" +repage -fill black +opaque "$2" -fill white -opaque "$2" \
    -colorspace Gray -format '%[fx:int(mean*w*h+0.5)]' info:
}

log_file() {
  echo "logs/log-$(date +%Y-%m-%d).log"
}

# wait_for_log <pattern> [seconds]: waits until the log has a line matching.
wait_for_log() {
  for _ in $(seq 1 $((${2:-10} * 10))); do
    grep -qE "$1" "$(log_file)" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "the log never said /$1/:\n$(cat "$(log_file)" 2>/dev/null)"
}

# start [switches]: runs the game in the working directory and gives its
# window, moved to the screen's corner, the focus; sets pid and window.
start() {
  "${launcher[@]}" "$program" "$@" >stdout.txt 2>stderr.txt &
  pid=$!
  window="$(wait_for_window Skerrow)" || fail "no window titled Skerrow"
  xdotool windowmove "$window" 0 0
  focus "$window"
}

echo "-- a game: fly, turn toward the pointer, fire, R"
mkdir "$work/play"
cd "$work/play"
start
xdotool mousemove --window "$window" 640 100
hold 0.6 d
wait_for_log 'Game began ===$'
# The wave's announcement lies over the middle for a second and a half.
sleep 1.7
shoot
read -r x y <<<"$(centre "$shot" "$craft_colour")"
[ -n "${x:-}" ] || fail "no craft in $shot"
[ "$x" -gt $((2 * 700)) ] || fail "D did not fly the craft to the right: it is at $((x / 2)), $((y / 2))"

# The craft is longer than wide, its cockpit toward the nose: both show
# where it points.
xdotool mousemove --window "$window" $((x / 2 + 300)) $((y / 2))
sleep 0.3
shoot
read -r width height _ <<<"$(box "$shot" "$craft_colour")"
read -r cx cy <<<"$(centre "$shot" "$cockpit_colour")"
read -r x y <<<"$(centre "$shot" "$craft_colour")"
[ "$width" -gt "$height" ] && [ "$cx" -gt "$x" ] ||
  fail "with the pointer to its right the craft should point right: $width x $height, cockpit $cx,$cy, craft $x,$y (halves)"
xdotool mousemove --window "$window" $((x / 2)) $((y / 2 - 250))
sleep 0.3
shoot
read -r width height _ <<<"$(box "$shot" "$craft_colour")"
read -r cx cy <<<"$(centre "$shot" "$cockpit_colour")"
read -r x y <<<"$(centre "$shot" "$craft_colour")"
[ "$height" -gt "$width" ] && [ "$cy" -lt "$y" ] ||
  fail "with the pointer above it the craft should point up: $width x $height, cockpit $cx,$cy, craft $x,$y (halves)"

xdotool mousedown 1
sleep 0.5
shoot
xdotool mouseup 1
[ "$(pixels "$shot" "$shot_colour")" -gt 20 ] || fail "no shots fly in $shot while the button is down"

hold 0.2 r
wait_for_log 'Game recorded \(R\): '
quit "$window"
expect_log_in_order "$(log_file)" \
  '\[I\] Engine\.cpp:[0-9]+: === Initialized window at size 1280x720 ===$' \
  '\[I\] Engine\.cpp:[0-9]+: === Pushing SkerrowState ===$' \
  '\[I\] SkerrowState\.cpp:[0-9]+: === Game began ===$' \
  '\[I\] SkerrowState\.cpp:[0-9]+: === Game recorded \(R\): [0-9]+ points in wave [0-9]+, [0-9]+ bytes ===$' \
  '\[I\] main\.cpp:[0-9]+: === Exiting ===$'
! grep -qE '\[(W|E|F)\]' "$(log_file)" || fail "a normal run logs no warning or error:\n$(grep -E '\[(W|E|F)\]' "$(log_file)")"

echo "-- against a swarm: shots kill drones until the last life goes; R, a new game, Escape"
mkdir "$work/swarm"
cd "$work/swarm"
start --swarm 80
xdotool mousemove --window "$window" 900 360
xdotool mousedown 1
wait_for_log 'Game began ===$'
# The pointer circles the craft, so the shots meet the swarm from every side.
over=""
for step in $(seq 0 600); do
  angle=$((step % 36))
  read -r px py <<<"$(awk -v a="$angle" 'BEGIN {printf "%d %d", 640 + 250 * cos(a * 0.1745), 360 + 250 * sin(a * 0.1745)}')"
  xdotool mousemove --window "$window" "$px" "$py"
  sleep 0.1
  if grep -qE 'Game over: ' "$(log_file)"; then
    over=yes
    break
  fi
done
xdotool mouseup 1
[ -n "$over" ] || fail "the swarm never ended the game:\n$(cat "$(log_file)")"
points="$(sed -nE 's/.*Game over: ([0-9]+) points in wave [0-9]+ ===$/\1/p' "$(log_file)")"
[ "$points" -gt 0 ] || fail "no drone was shot down: the game ended with $points points"
echo "the swarm won; $points points"
wait_for_log 'Game recorded \(game over\): '
shoot
[ "$(pixels "$shot" "$craft_colour" 1280x200+0+220)" -gt 200 ] || fail "no GAME OVER over the arena in $shot"

hold 0.2 r
sleep 0.3
hold 0.3 a
wait_for_log 'Game began ===$'
[ "$(grep -c 'Game began' "$(log_file)")" -eq 2 ] || fail "R should make way for a second game:\n$(cat "$(log_file)")"
quit "$window"
grep -qE 'main\.cpp:[0-9]+: === Exiting ===$' "$(log_file)" || fail "no Exiting line:\n$(cat "$(log_file)")"

echo "PASS"
