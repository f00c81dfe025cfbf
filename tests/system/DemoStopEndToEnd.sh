#!/usr/bin/env bash
# Ending the program in the middle of a recording, on the built program under
# X with --save-replays: Escape, the close button, SIGINT, SIGTERM and SIGHUP,
# each while an arrow is held, leave a whole replay (not a recovered one) that
# verifies and holds the recording up to the moment it was ended, within a
# second; the log says so, and the program ends within a second (its last log
# line), with status 0 after a key or the close button and as the signal
# itself ends a program (128 + its number) after a signal. A signal while nothing records ends it
# the same way, saving nothing.
# Usage: DemoStopEndToEnd.sh <tallowin executable> <korvex_close_window executable>
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$(dirname "${BASH_SOURCE[0]}")/demo.sh"
close_window="$(realpath "$2")"

work="$(mktemp -d)"
pid=""
cleanup() {
  kill "$holder" 2>/dev/null || true
  xdotool keyup Right 2>/dev/null || true
  [ -n "$pid" ] && end_program "$pid" KILL
  rm -rf "$work"
}
trap cleanup EXIT

now_ms() { date +%s%3N; }

# start: the program with --save-replays saved, its window focused. Job
# control is on while it starts: a background job of a script would
# otherwise begin with SIGINT ignored, unlike one Ctrl+C reaches.
start() {
  set -m
  "${launcher[@]}" "$program" --save-replays saved >stdout.txt 2>stderr.txt &
  pid=$!
  set +m
  window="$(wait_for_window Marrowfen)" || fail "no window titled Marrowfen: $(cat stderr.txt)"
  focus "$window"
}

# stop <way>: ends the program that way; sets `stopped` to when.
stop() {
  stopped="$(now_ms)"
  case "$1" in
    Escape) xdotool key Escape ;;
    close) "$close_window" "$window" ;;
    *) kill -s "$1" "$pid" ;;
  esac
}

log() { echo "logs/log-$(date +%Y-%m-%d).log"; }

# logged_at <pattern>: when the first log line that matches was written, in
# milliseconds since 1970 (the log's stamps are local time, as date's).
logged_at() {
  local stamp
  stamp="$(grep -m 1 -E "$1" "$(log)" | cut -c 1-23)"
  [ -n "$stamp" ] || fail "no log line /$1/:\n$(cat "$(log)")"
  date -d "${stamp:0:19}.${stamp:20:3}" +%s%3N
}

# ended_within_a_second <expected status>: waits for the end and checks how
# it ended, and that its last line was logged within a second of the stop.
# The program's part is measured: on a busy machine the system can take
# longer than that to tear a finished process down.
ended_within_a_second() {
  wait_for_exit "$pid" 10
  local ended=$(($(now_ms) - stopped))
  pid=""
  [ "$status" -eq "$1" ] || fail "exit status $status, expected $1; stderr: $(cat stderr.txt)"
  local took=$(($(logged_at '\[I\] main\.cpp:[0-9]+: === Exiting ===$') - stopped))
  [ "$took" -le 1000 ] || fail "the program logged its end $took ms after the stop"
  echo "logged its end $took ms after the stop, had ended at most $ended ms after it, status $status"
}

declare -A statuses=([Escape]=0 [close]=0 [INT]=130 [TERM]=143 [HUP]=129)
for way in Escape close INT TERM HUP; do
  echo "-- $way three seconds into a recording, Right held"
  mkdir "$work/$way"
  cd "$work/$way"
  start
  began="$(now_ms)"
  xdotool keydown Right
  sleep 3
  [ -n "$(ls saved/*.replay-journal 2>/dev/null)" ] || fail "no journal: the recording did not start"
  stop "$way"
  ended_within_a_second "${statuses[$way]}"
  xdotool keyup Right

  replays=(saved/*.replay)
  [ "${#replays[@]}" -eq 1 ] && [ -f "${replays[0]}" ] || fail "expected one replay: $(ls -a saved)"
  leftovers="$(ls -A saved | grep -v '\.replay$' || true)"
  [ -z "$leftovers" ] || fail "left behind: $leftovers"
  verify_status=0
  "$program" --verify "${replays[0]}" >verify.txt 2>&1 || verify_status=$?
  [ "$verify_status" -eq 0 ] || fail "--verify exit status $verify_status:\n$(cat verify.txt)"
  grep -q '^digest: .*, matches$' verify.txt || fail "the replay has no matching end digest:\n$(cat verify.txt)"
  ! grep -qi 'recovered' verify.txt || fail "saved as recovered:\n$(cat verify.txt)"
  steps="$(sed -n 's/^steps: \([0-9]*\)$/\1/p' verify.txt)"
  # Up to the moment it was ended, less at most a second; and no later than
  # the program's end.
  held_ms=$((stopped - began))
  [ "$steps" -ge $(((held_ms - 1000) * 60 / 1000)) ] && [ "$steps" -le $((($(now_ms) - began) * 60 / 1000)) ] ||
    fail "the replay holds $steps steps of a recording ended after $held_ms ms:\n$(cat verify.txt)"
  echo "$steps steps saved of a recording ended after $held_ms ms"

  expected=('\[I\] Engine\.cpp:[0-9]+: === Pushing TallowinState ===$')
  [ "${statuses[$way]}" -ne 0 ] && expected+=("\\[I\\] Engine\\.cpp:[0-9]+: === Received SIG$way; ending ===\$")
  expected+=(
    '\[I\] ReplayService\.cpp:[0-9]+: === Saving the recording in progress ===$'
    "\\[I\\] ReplayService\\.cpp:[0-9]+: === Saved replay to \"${replays[0]//./\\.}\" ===\$"
    '\[I\] Engine\.cpp:[0-9]+: === Cleaning up resources ===$'
    '\[I\] main\.cpp:[0-9]+: === Exiting ===$'
  )
  expect_log_in_order "$(log)" "${expected[@]}"
  [ "${statuses[$way]}" -ne 0 ] || ! grep -q 'Received SIG' "$(log)" || fail "a stop signal logged after $way"
  ! grep -qE '\[(W|E|F)\]' "$(log)" || fail "warnings or errors:\n$(grep -E '\[(W|E|F)\]' "$(log)")"
done

echo "-- SIGTERM while nothing records: the same end, nothing saved"
mkdir "$work/idle"
cd "$work/idle"
start
sleep 0.5
stop TERM
ended_within_a_second 143
[ -z "$(ls -A saved)" ] || fail "saved something: $(ls -A saved)"
expect_log_in_order "$(log)" \
  '\[I\] Engine\.cpp:[0-9]+: === Received SIGTERM; ending ===$' \
  '\[I\] Engine\.cpp:[0-9]+: === Cleaning up resources ===$' \
  '\[I\] main\.cpp:[0-9]+: === Exiting ===$'
! grep -q 'Saving the recording' "$(log)" || fail "nothing was recording"

echo "PASS"
