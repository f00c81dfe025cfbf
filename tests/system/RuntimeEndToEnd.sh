#!/usr/bin/env bash
# The real program under X, as a person runs it: a window of the right title
# and size, Escape ends it cleanly, the log tells the story; a crash leaves a
# FATAL line; when logging cannot start, the "Error!" notice appears and the
# exit status says so; without a display that answers, one FATAL line and
# exit status 1, never a crash. (Stop signals: DemoStopEndToEnd.sh.)
# Usage: RuntimeEndToEnd.sh <path of the tallowin executable>
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

work="$(mktemp -d)"
pid=""
cleanup() {
  kill "$holder" 2>/dev/null || true
  [ -n "$pid" ] && end_program "$pid"
  rm -rf "$work"
}
trap cleanup EXIT

# press <window id> <key>: focuses the window and types the key into it.
press() {
  focus "$1"
  xdotool key "$2"
}

echo "-- a normal run ended with Escape"
mkdir "$work/run"
cd "$work/run"
"${launcher[@]}" "$program" >stdout.txt 2>stderr.txt &
pid=$!
window="$(wait_for_window Marrowfen)" || fail "no window titled Marrowfen"
geometry="$(xwininfo -id "$window")"
grep -q "Width: 800" <<<"$geometry" || fail "window width: $geometry"
grep -q "Height: 600" <<<"$geometry" || fail "window height: $geometry"
sleep 0.5
press "$window" Escape
wait_for_exit "$pid"
pid=""
[ "$status" -eq 0 ] || fail "exit status $status after Escape; stderr: $(cat stderr.txt)"

log="logs/log-$(date +%Y-%m-%d).log"
[ -f "$log" ] || fail "no log file $log"
expected=(
  '\[I\] Logging\.cpp:[0-9]+: === Logging initialized ===$'
  '\[I\] Engine\.cpp:[0-9]+: === Initialized window at size 800x600 ===$'
  '\[I\] Engine\.cpp:[0-9]+: === Pushing [A-Za-z]+State ===$'
  '\[I\] Engine\.cpp:[0-9]+: === Cleaning up resources ===$'
  '\[I\] main\.cpp:[0-9]+: === Exiting ===$'
)
expect_log_in_order "$log" "${expected[@]}"
for pattern in "${expected[@]}"; do
  grep -qE "$pattern" stdout.txt || fail "log line /$pattern/ missing on the standard output"
done
tail -n 1 "$log" | grep -q "=== Exiting ===" || fail "the log does not end with Exiting"

echo "-- SIGSEGV: a FATAL line in the day's log, a non-zero status"
mkdir "$work/SEGV"
cd "$work/SEGV"
"${launcher[@]}" "$program" >stdout.txt 2>stderr.txt &
pid=$!
wait_for_window Marrowfen >/dev/null || fail "no window titled Marrowfen"
sleep 0.5
kill -s SEGV "$pid"
wait_for_exit "$pid"
pid=""
[ "$status" -ne 0 ] || fail "exit status 0 after SIGSEGV"
if grep -aq __asan_init "$program"; then
  # A sanitized build leaves SIGSEGV to AddressSanitizer, which reports it.
  grep -q "AddressSanitizer:DEADLYSIGNAL" stderr.txt || fail "no sanitizer report of SIGSEGV: $(cat stderr.txt)"
  echo "SIGSEGV: exit status $status, reported by the sanitizer"
else
  crash='\[F\] [^ ]+:[0-9]+: x_x CRASH HANDLED; Application has crashed due to \[SIGSEGV\] signal x_x$'
  grep -qE "$crash" "$log" || fail "no FATAL line /$crash/ in:\n$(cat "$log")"
  echo "SIGSEGV: exit status $status"
fi

echo "-- logging cannot start: the notice, then exit status 1"
mkdir "$work/broken"
cd "$work/broken"
ln -s "$work/broken/nowhere/logs" logs
"${launcher[@]}" "$program" >stdout.txt 2>stderr.txt &
pid=$!
notice="$(wait_for_window 'Error!')" || fail "no notice titled Error!; stderr: $(cat stderr.txt)"
sleep 0.3
press "$notice" Return
wait_for_exit "$pid"
pid=""
[ "$status" -eq 1 ] || fail "exit status $status after a failed start, expected 1"
grep -q "logs" stderr.txt || fail "the standard error does not say what failed: $(cat stderr.txt)"

echo "-- a display where no X server answers: a FATAL line and status 1, no crash, no notice tried"
mkdir "$work/unreachable"
cd "$work/unreachable"
for display in :999 unix:998.0; do
  status=0
  DISPLAY="$display" "${launcher[@]}" "$program" >stdout.txt 2>stderr.txt || status=$?
  [ "$status" -eq 1 ] || fail "exit status $status with DISPLAY=$display; stderr: $(cat stderr.txt)"
  log="logs/log-$(date +%Y-%m-%d).log"
  expect_log_in_order "$log" \
    "\\[F\\] GuardedRun\\.cpp:[0-9]+: x_x Cannot open a window: no X server answers at the display \"$display\" x_x\$" \
    '\[I\] main\.cpp:[0-9]+: === Exiting ===$'
  ! grep -q "CRASH HANDLED" "$log" stdout.txt stderr.txt || fail "a crash with DISPLAY=$display:\n$(cat "$log" stderr.txt)"
  # The notice has no display to appear on; its text goes to the standard error.
  grep -qx "Error! Cannot open a window: no X server answers at the display \"$display\"" stderr.txt ||
    fail "the standard error does not say why: $(cat stderr.txt)"
done

echo "-- no X display: one clear line instead of a crash, also in a Wayland session"
for wayland in "" wayland-0; do
  status=0
  env -u DISPLAY -u WAYLAND_DISPLAY ${wayland:+WAYLAND_DISPLAY=$wayland} "${launcher[@]}" "$program" \
    >stdout.txt 2>stderr.txt || status=$?
  [ "$status" -eq 1 ] || fail "exit status $status without DISPLAY (WAYLAND_DISPLAY='$wayland')"
  [ "$(wc -l <stderr.txt)" -eq 1 ] || fail "expected one line, got: $(cat stderr.txt)"
  grep -q "Xvfb" stderr.txt || fail "the line should say how to run under Xvfb: $(cat stderr.txt)"
done

echo "PASS"
