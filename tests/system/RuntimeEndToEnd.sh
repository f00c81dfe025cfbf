#!/usr/bin/env bash
# The real program under X, as a person runs it: a window of the right title
# and size, Escape ends it cleanly, the log tells the story; when logging
# cannot start, the "Error!" notice appears and the exit status says so.
# Usage: RuntimeEndToEnd.sh <path of the tallowin executable>
set -euo pipefail

program="$(realpath "$1")"
[ -n "${DISPLAY:-}" ] || { echo "needs a display (scripts/test starts Xvfb)"; exit 1; }

work="$(mktemp -d)"
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# wait_for_window <exact name>: prints the window id once it exists. Read off
# the window tree: xdotool's name search misses titles stored as UTF-8.
wait_for_window() {
  local id
  for _ in $(seq 1 100); do
    id="$(xwininfo -root -tree | grep -F "\"$1\":" | awk '{print $1}' | head -n 1 || true)"
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# press <window id> <key>: focuses the window and types the key into it.
press() {
  xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1"
  sleep 0.2
  xdotool key "$2"
}

# wait_for_exit <pid>: sets status to the exit status; fails after 10 seconds.
wait_for_exit() {
  for _ in $(seq 1 100); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$1" 2>/dev/null && fail "the program did not end"
  status=0
  wait "$1" || status=$?
}

echo "-- a normal run ended with Escape"
mkdir "$work/run"
cd "$work/run"
"$program" >stdout.txt 2>stderr.txt &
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
line=0
for pattern in "${expected[@]}"; do
  found="$(tail -n +"$((line + 1))" "$log" | grep -nE "^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{12} $pattern" | head -n 1 | cut -d: -f1)"
  [ -n "$found" ] || fail "log line /$pattern/ missing or out of order in:\n$(cat "$log")"
  line=$((line + found))
  grep -qE "$pattern" stdout.txt || fail "log line /$pattern/ missing on the standard output"
done
tail -n 1 "$log" | grep -q "=== Exiting ===" || fail "the log does not end with Exiting"

echo "-- logging cannot start: the notice, then exit status 1"
mkdir "$work/broken"
cd "$work/broken"
ln -s "$work/broken/nowhere/logs" logs
"$program" >stdout.txt 2>stderr.txt &
pid=$!
notice="$(wait_for_window 'Error!')" || fail "no notice titled Error!; stderr: $(cat stderr.txt)"
sleep 0.3
press "$notice" Return
wait_for_exit "$pid"
pid=""
[ "$status" -eq 1 ] || fail "exit status $status after a failed start, expected 1"
grep -q "logs" stderr.txt || fail "the standard error does not say what failed: $(cat stderr.txt)"

echo "-- no display at all: one clear line instead of a crash"
status=0
env -u DISPLAY -u WAYLAND_DISPLAY "$program" >stdout.txt 2>stderr.txt || status=$?
[ "$status" -eq 1 ] || fail "exit status $status without a display"
[ "$(wc -l <stderr.txt)" -eq 1 ] || fail "expected one line, got: $(cat stderr.txt)"
grep -q "Xvfb" stderr.txt || fail "the line should say how to run under Xvfb: $(cat stderr.txt)"

echo "PASS"
