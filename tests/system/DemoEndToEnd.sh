#!/usr/bin/env bash
# The demo as a person uses it, on the built program under X: hold Right for
# half a second, press SPACE, let the playback run out, take screenshots with
# Print Screen at the end of the recording and at the end of the playback,
# and check that the ball stands in the same place in both, that the overlay
# shows text, that Escape ends the run with status 0 and the log tells the
# story. A second run without any font shows the demo still works.
# Usage: DemoEndToEnd.sh <path of the tallowin executable>
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$(dirname "${BASH_SOURCE[0]}")/demo.sh"

work="$(mktemp -d)"
pid=""
cleanup() {
  kill "$holder" 2>/dev/null || true
  # Never leave a key down on a shared display.
  xdotool keyup Right space Print Escape 2>/dev/null || true
  [ -n "$pid" ] && end_program "$pid"
  rm -rf "$work"
}
trap cleanup EXIT

echo "-- record half a second of Right, play it back, screenshots at both ends"
mkdir "$work/run"
cd "$work/run"
"${launcher[@]}" "$program" >stdout.txt 2>stderr.txt &
pid=$!
window="$(wait_for_window Marrowfen)" || fail "no window titled Marrowfen"
focus "$window"
wait_for_frame "$window" || fail "the window shows nothing"

shoot
start_box="$(ball_box "$shot")"
[ "$start_box" = "32 32 392 292" ] || fail "at the start the ball should cover 392..423 x 292..323, got $start_box"

hold 0.5 Right
sleep 0.3
shoot
recorded_shot="$shot"
recorded_box="$(ball_box "$recorded_shot")"
read -r width height x y <<<"$recorded_box"
[ "$width" -eq 32 ] && [ "$height" -eq 32 ] || fail "the ball is not a 32-pixel disc: $recorded_box"
[ "$y" -eq 292 ] || fail "Right must not move the ball vertically: $recorded_box"
# Half a second at 600 pixels per second, give or take the key's timing.
[ "$x" -ge 600 ] && [ "$x" -le 760 ] || fail "after half a second of Right the ball should be near x 700: $recorded_box"

hold 0.1 space
# The playback takes as long as the recording did; wait for it to run out.
sleep 3
shoot
played_shot="$shot"
played_box="$(ball_box "$played_shot")"
[ "$played_box" = "$recorded_box" ] ||
  fail "the playback left the ball at $played_box, the recording at $recorded_box"
echo "ball at the end of the recording: $recorded_box ($recorded_shot), of the playback: $played_box ($played_shot)"
[ "$(overlay_pixels "$played_shot")" -gt 100 ] || fail "the overlay shows no text in $played_shot"

for shot in $(screenshots); do
  size="$(identify -format '%w %h' "$shot")"
  [ "$size" = "800 600" ] || fail "$shot is $size, not the window's 800 x 600"
done
# Numbered from 0 without gaps: each one took the first free number.
count="$(screenshots | wc -l)"
[ "$(screenshots | tail -n 1)" = "screenshot$((count - 1)).png" ] || fail "gaps in: $(screenshots | tr '\n' ' ')"

focus "$window"
xdotool key Escape
wait_for_exit "$pid"
pid=""
[ "$status" -eq 0 ] || fail "exit status $status after Escape; stderr: $(cat stderr.txt)"

log="logs/log-$(date +%Y-%m-%d).log"
[ -f "$log" ] || fail "no log file $log"
expect_log_in_order "$log" \
  '\[I\] Logging\.cpp:[0-9]+: === Logging initialized ===$' \
  '\[I\] Engine\.cpp:[0-9]+: === Initialized window at size 800x600 ===$' \
  '\[I\] Engine\.cpp:[0-9]+: === Pushing TallowinState ===$' \
  '\[I\] Engine\.cpp:[0-9]+: === Saved screenshot to "screenshot0\.png" ===$' \
  "\\[I\\] Engine\\.cpp:[0-9]+: === Saved screenshot to \"$played_shot\" ===\$" \
  '\[I\] Engine\.cpp:[0-9]+: === Cleaning up resources ===$' \
  '\[I\] main\.cpp:[0-9]+: === Exiting ===$'
[ "$(grep -c 'Saved screenshot to' "$log")" -eq "$count" ] || fail "one log line per screenshot expected"
! grep -qE '\[(W|E|F)\]' "$log" || fail "a normal run logs no warning or error:\n$(grep -E '\[(W|E|F)\]' "$log")"

echo "-- no font at all: an empty overlay, one warning, and the demo still runs"
mkdir "$work/nofont"
cd "$work/nofont"
cat >fonts.conf <<'EOF'
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig><cachedir>cache</cachedir></fontconfig>
EOF
FONTCONFIG_FILE="$PWD/fonts.conf" "${launcher[@]}" "$program" >stdout.txt 2>stderr.txt &
pid=$!
window="$(wait_for_window Marrowfen)" || fail "no window titled Marrowfen without fonts"
focus "$window"
hold 0.2 Right
shoot
bare_shot="$shot"
[ "$(overlay_pixels "$bare_shot")" -eq 0 ] || fail "without a font the overlay should be empty"
read -r width height x y <<<"$(ball_box "$bare_shot")"
[ "$width" -eq 32 ] && [ "$x" -gt 392 ] || fail "the ball should still move without a font"
focus "$window"
xdotool key Escape
wait_for_exit "$pid"
pid=""
[ "$status" -eq 0 ] || fail "exit status $status without fonts; stderr: $(cat stderr.txt)"
log="logs/log-$(date +%Y-%m-%d).log"
[ "$(grep -c '\[W\]' "$log")" -eq 1 ] || fail "expected exactly one warning:\n$(cat "$log")"
grep -qE '\[W\] TallowinState\.cpp:[0-9]+: @@@ No font found for the overlay; it stays empty @@@$' "$log" ||
  fail "the warning should say that no font was found:\n$(cat "$log")"

echo "PASS"
