#!/usr/bin/env bash
# A replay directory whose disk is full while a recording runs (a small
# tmpfs, filled once the program has started; tmpfs hands out whole pages,
# so a journal that has its first page would only fail some kilobytes
# later): the journal fails with one warning, the program goes on, and once
# there is room again the recording is saved whole; nothing is left behind
# and nothing half-written carries a replay's name. Needs to mount a tmpfs
# (root); says so and passes without one.
# Usage: DemoFullDiskEndToEnd.sh <tallowin executable>
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$(dirname "${BASH_SOURCE[0]}")/demo.sh"

work="$(mktemp -d)"
pid=""
cleanup() {
  kill "$holder" 2>/dev/null || true
  xdotool keyup Right Down space Escape 2>/dev/null || true
  [ -n "$pid" ] && end_program "$pid" KILL
  umount "$work/small" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
mkdir small
if ! mount -t tmpfs -o size=256k tmpfs small 2>/dev/null; then
  echo "SKIP: cannot mount a tmpfs here (not root?)"
  exit 0
fi
log="logs/log-$(date +%Y-%m-%d).log"

"${launcher[@]}" "$program" --save-replays small/saved --v=0 >stdout.txt 2>stderr.txt &
pid=$!
window="$(wait_for_window Marrowfen)" || fail "no window titled Marrowfen"
focus "$window"
# The disk fills up; the recording goes on.
dd if=/dev/zero of=small/filler bs=4k status=none 2>/dev/null || true
for _ in 1 2 3 4 5 6 7 8 9; do hold 0.2 Right; sleep 0.1; hold 0.2 Down; sleep 0.1; done
grep -q 'Cannot write the journal' "$log" || fail "no warning about the journal:\n$(cat "$log")"
kill -0 "$pid" || fail "the program ended: $(cat stderr.txt)"
# Room again: SPACE saves the whole recording.
rm small/filler
hold 0.1 space
sleep 1
xdotool key Escape
wait_for_exit "$pid"
pid=""
[ "$status" -eq 0 ] || fail "exit status $status; stderr:\n$(tail -n 40 stderr.txt)"
[ "$(grep -c '\[W\]' "$log")" -eq 1 ] || fail "expected one warning:\n$(grep '\[W\]' "$log")"
[ -z "$(ls -A small/saved | grep -vE '^tallowin-[0-9-]+\.replay$' || true)" ] ||
  fail "left behind: $(ls -A small/saved)"
replays=(small/saved/*.replay)
[ "${#replays[@]}" -eq 1 ] || fail "expected one replay: $(ls -A small/saved)"
status=0
env -u DISPLAY "$program" --verify "${replays[0]}" >verify.txt 2>&1 || status=$?
[ "$status" -eq 0 ] && grep -q ', matches$' verify.txt || fail "--verify: status $status\n$(cat verify.txt)"
steps="$(awk '/^steps: / {print $2}' verify.txt)"
[ "$steps" -gt 300 ] || fail "the saved replay holds $steps steps, not the whole recording"
echo "one warning; saved whole: $steps steps"
echo "PASS"
