#!/usr/bin/env bash
# A short scripted run of the real program under valgrind's memcheck: start,
# hold Right, SPACE for the playback, Escape. The run fails on any memcheck
# error and on memory definitely or indirectly lost, except for what
# valgrind.supp (next to this script) attributes to the graphics driver, the
# dynamic loader under it and fontconfig. A program built with the sanitizers
# checks itself instead: the same run, where any report ends it non-zero.
# Usage: DemoMemoryCheck.sh <path of the tallowin executable>
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
suppressions="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/valgrind.supp"
memcheck=(valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite,indirect
  --errors-for-leak-kinds=definite,indirect --error-exitcode=99 --num-callers=40
  --suppressions="$suppressions" --log-file=memcheck.txt)
if $sanitized; then
  memcheck=()
else
  command -v valgrind >/dev/null || { echo "needs valgrind"; exit 1; }
fi

work="$(mktemp -d)"
pid=""
cleanup() {
  kill "$holder" 2>/dev/null || true
  xdotool keyup Right space 2>/dev/null || true
  [ -n "$pid" ] && end_program "$pid"
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo -e "FAIL: $*" >&2
  [ -f "$work/memcheck.txt" ] && tail -n 60 "$work/memcheck.txt" >&2
  exit 1
}

cd "$work"
"${launcher[@]}" "${memcheck[@]}" "$program" >stdout.txt 2>stderr.txt &
pid=$!

window="$(wait_for_window Marrowfen 60)" || fail "no window titled Marrowfen within a minute"
# Let the first frames pass: under memcheck they are slow.
sleep 2

focus "$window"
xdotool keydown Right
sleep 0.5
xdotool keyup Right
sleep 0.3
xdotool keydown space
sleep 0.3
xdotool keyup space
sleep 3
focus "$window"
xdotool key Escape

wait_for_exit "$pid" 60
pid=""

if [ ${#memcheck[@]} -gt 0 ]; then
  grep -E 'ERROR SUMMARY|definitely lost|indirectly lost|suppressed:' memcheck.txt || true
  [ "$status" -ne 99 ] || fail "memcheck found errors or lost memory"
fi
[ "$status" -eq 0 ] || fail "exit status $status; stderr: $(tail -n 60 stderr.txt)"
grep -q "=== Pushing TallowinState ===" stdout.txt || fail "the demo state never ran"
grep -q "=== Exiting ===" stdout.txt || fail "the run did not end normally"
if [ ${#memcheck[@]} -gt 0 ]; then
  grep -q "ERROR SUMMARY: 0 errors" memcheck.txt || fail "memcheck reported errors"
fi
echo "PASS"
