#!/usr/bin/env bash
# Replays kept as files, on the built program under X: a run with
# --save-replays driven by the keyboard (Right, SPACE) saves the recording;
# --verify checks the saved file without a window (a changed digest and a cut
# file are told apart), alone and in a directory, as text and as JSON; --play starts by playing it and leaves the ball where
# the first run's playback did. Bad switches get the usage text and status 2.
# Usage: DemoReplaysEndToEnd.sh <path of the tallowin executable>
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$(dirname "${BASH_SOURCE[0]}")/demo.sh"

work="$(mktemp -d)"
pid=""
cleanup() {
  kill "$holder" 2>/dev/null || true
  xdotool keyup Right Down space Print Escape 2>/dev/null || true
  [ -n "$pid" ] && end_program "$pid"
  rm -rf "$work"
}
trap cleanup EXIT

echo "-- the command line: usage, unknown switches, missing arguments"
mkdir "$work/switches"
cd "$work/switches"
for bad in "--bogus" "--play" "--verify" "--save-replays" "--verify x --play y" "stray"; do
  status=0
  # shellcheck disable=SC2086 # the words are separate arguments
  env -u DISPLAY "${launcher[@]}" "$program" $bad >stdout.txt 2>stderr.txt || status=$?
  [ "$status" -eq 2 ] || fail "tallowin $bad: exit status $status, expected 2"
  grep -q "^usage: " stderr.txt || fail "tallowin $bad: no usage text on the standard error: $(cat stderr.txt)"
done
status=0
env -u DISPLAY "${launcher[@]}" "$program" --help >stdout.txt 2>stderr.txt || status=$?
[ "$status" -eq 0 ] && grep -q -- "--save-replays DIR" stdout.txt || fail "--help: status $status, $(cat stdout.txt)"
[ ! -e logs ] || fail "the command line is checked before anything is written"

echo "-- --save-replays: a recording stopped with SPACE is saved"
mkdir "$work/record"
cd "$work/record"
"${launcher[@]}" "$program" --save-replays saved --v=0 >stdout.txt 2>stderr.txt &
pid=$!
window="$(wait_for_window Marrowfen)" || fail "no window titled Marrowfen"
focus "$window"
hold 0.4 Right Down
hold 0.3 Right
sleep 0.2
hold 0.1 space
# The playback takes as long as the recording did.
sleep 2
shoot
recorded_box="$(ball_box "$shot")"
quit "$window"

replays=(saved/tallowin-*.replay)
[ "${#replays[@]}" -eq 1 ] && [ -f "${replays[0]}" ] || fail "expected one saved replay: $(ls -a saved)"
replay="$work/record/${replays[0]}"
[[ "$(basename "$replay")" =~ ^tallowin-[0-9]{8}-[0-9]{6}-[0-9]{3}\.replay$ ]] ||
  fail "unexpected name $(basename "$replay")"
log="logs/log-$(date +%Y-%m-%d).log"
grep -qE "\\[I\\] ReplayService\\.cpp:[0-9]+: === Saved replay to \"${replays[0]}\" ===\$" "$log" ||
  fail "the log does not name the saved file:\n$(cat "$log")"
! grep -qE '\[(W|E|F)\]' "$log" || fail "warnings in a normal run:\n$(grep -E '\[(W|E|F)\]' "$log")"
echo "saved $(basename "$replay"), $(stat -c %s "$replay") bytes; the ball ended at $recorded_box"

echo "-- --verify: no window, no display, the digest decides"
mkdir "$work/verify"
cd "$work/verify"
status=0
env -u DISPLAY "${launcher[@]}" "$program" --verify "$replay" >stdout.txt 2>stderr.txt || status=$?
cat stdout.txt
[ "$status" -eq 0 ] || fail "--verify of the saved replay: status $status; $(cat stdout.txt stderr.txt)"
grep -qE '^steps: [0-9]+$' stdout.txt && grep -q "matches" stdout.txt || fail "--verify says: $(cat stdout.txt)"
[ ! -e logs ] || fail "--verify writes no log directory"

# The end digest follows the game's name (its length at byte 14) and the
# digest's own length: change its first byte.
size="$(stat -c %s "$replay")"
name_length="$(od -An -tu1 -j 14 -N 1 "$replay" | tr -d ' ')"
digest_at=$((17 + name_length))
cp "$replay" changed.replay
byte="$(od -An -tu1 -j "$digest_at" -N 1 "$replay" | tr -d ' ')"
printf "\\x$(printf %02x $((byte ^ 255)))" | dd of=changed.replay bs=1 seek="$digest_at" conv=notrunc status=none
cmp -s "$replay" changed.replay && fail "the digest did not change"
head -c $((size - 3)) "$replay" >cut.replay
for case in "changed.replay 1" "cut.replay 2"; do
  read -r file expected <<<"$case"
  status=0
  "${launcher[@]}" "$program" --verify "$file" >stdout.txt 2>stderr.txt || status=$?
  [ "$status" -eq "$expected" ] || fail "--verify $file: status $status, expected $expected; $(cat stdout.txt stderr.txt)"
done

echo "-- --verify of a directory: a line a file and the totals, or JSON"
mkdir many
cp "$replay" changed.replay cut.replay many/
status=0
env -u DISPLAY "${launcher[@]}" "$program" --verify many >stdout.txt 2>stderr.txt || status=$?
cat stdout.txt
[ "$status" -eq 2 ] || fail "--verify many: status $status, expected 2 for the cut file"
grep -q "^many/changed.replay: mismatch" stdout.txt && grep -q "^many/cut.replay: bad: " stdout.txt &&
  grep -q "^many/$(basename "$replay"): match, " stdout.txt &&
  grep -qx "3 verified: 1 match, 1 mismatch, 1 bad, 0 unchecked" stdout.txt || fail "--verify many says: $(cat stdout.txt)"
status=0
env -u DISPLAY "${launcher[@]}" "$program" --verify --json many >stdout.txt 2>stderr.txt || status=$?
[ "$status" -eq 2 ] || fail "--verify --json many: status $status, expected 2"
python3 - stdout.txt <<'PY' || fail "--verify --json many: $(cat stdout.txt)"
import json, sys
document = json.load(open(sys.argv[1]))
statuses = [replay["status"] for replay in document["replays"]]
assert statuses == ["mismatch", "bad", "match"], statuses
assert (document["verified"], document["match"], document["mismatch"], document["bad"], document["unchecked"]) == (3, 1, 1, 1, 0)
assert all(key in replay for replay in document["replays"]
           for key in ("file", "steps", "agreesThroughStep", "differsAtStep", "message"))
PY
rm changed.replay
status=0
env -u DISPLAY "${launcher[@]}" "$program" --verify "$replay" many/changed.replay >stdout.txt 2>stderr.txt || status=$?
[ "$status" -eq 1 ] || fail "a match and a mismatch: status $status, expected 1; $(cat stdout.txt stderr.txt)"

echo "-- --play: the demo starts by playing the saved file"
mkdir "$work/play"
cd "$work/play"
"${launcher[@]}" "$program" --play "$replay" >stdout.txt 2>stderr.txt &
pid=$!
window="$(wait_for_window Marrowfen)" || fail "no window titled Marrowfen with --play"
focus "$window"
sleep 2
shoot
played_box="$(ball_box "$shot")"
[ "$played_box" = "$recorded_box" ] || fail "--play left the ball at $played_box, the first run at $recorded_box"
[ "$(overlay_pixels "$shot")" -gt 100 ] || fail "the overlay shows no text"
# And the cycle goes on: SPACE restarts it.
hold 0.1 space
sleep 0.3
shoot
[ "$(ball_box "$shot")" = "32 32 392 292" ] || fail "after the restart the ball should be at the centre"
quit "$window"

echo "PASS"
