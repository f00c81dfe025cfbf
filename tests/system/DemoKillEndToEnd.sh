#!/usr/bin/env bash
# Recordings that survive a kill: the real program records scripted sessions
# with --save-replays and is killed with SIGKILL at many moments, over the
# recording, while a key is held and while the player stands still, around
# the save, and (through strace) between the save's temporary file and its
# name. Each next start must turn what was left into a replay: every session
# ends up as exactly one replay, nothing is left behind, each replay verifies
# (exit 0, or 3 for a recovered one too short to hold a checkpoint), a
# recovered one holds a prefix of the session's inputs, lacks at most about
# the last second of it and keeps every checkpoint up to where it ends.
# Usage: DemoKillEndToEnd.sh <tallowin executable> <korvex-demo executable>
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$(dirname "${BASH_SOURCE[0]}")/demo.sh"
tool="$(realpath "$2")"
command -v strace >/dev/null || { echo "needs strace"; exit 1; }

work="$(mktemp -d)"
pid=""
cleanup() {
  kill "$holder" 2>/dev/null || true
  xdotool keyup Right Down space Escape 2>/dev/null || true
  [ -n "$pid" ] && end_program "$pid" KILL
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
log="logs/log-$(date +%Y-%m-%d).log"

# The session's inputs, change by change: Right and Down in turn.
expected=()
for _ in $(seq 1 40); do
  expected+=("0:0=127" "0:0=0" "0:1=127" "0:1=0")
done

now_ms() { date +%s%3N; }

# u8/u16/u64 <file> <offset>: a little-endian number of the file.
u8() { od -An -tu1 -j "$2" -N 1 "$1" | tr -d ' '; }
u16() { od -An -tu2 -j "$2" -N 2 "$1" | tr -d ' '; }
u64() { od -An -tu8 -j "$2" -N 8 "$1" | tr -d ' '; }

# recorded_at <replay>: when its recording began (ms since 1970), from the
# header: magic, version, rate, name, digest, flags, six build fields.
recorded_at() {
  local at=14 i
  at=$((at + 1 + $(u8 "$1" "$at")))
  at=$((at + 2 + $(u16 "$1" "$at")))
  at=$((at + 1))
  for i in 1 2 3 4 5 6; do
    at=$((at + 1 + $(u8 "$1" "$at")))
  done
  u64 "$1" "$at"
}

# start [wrapper...]: starts the program (under the wrapper) and waits for
# its window, which comes after the recovery at start.
start() {
  "$@" "${launcher[@]}" "$program" --save-replays saved --v=0 >stdout.txt 2>stderr.txt &
  pid=$!
  window="$(wait_for_window Marrowfen)" || fail "no window titled Marrowfen: $(cat stderr.txt)"
  focus "$window"
}

# recording_begun [seconds]: waits until the recording's journal is there
# (5 seconds at most by default).
recording_begun() {
  for _ in $(seq 1 $((${1:-5} * 10))); do
    compgen -G 'saved/*.replay-journal' >/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# begin_with_right: the first Right, which begins the recording. On a busy
# machine the program may read its first keys well after its window is up, so
# Right is pressed again only when no recording began from the one before.
begin_with_right() {
  for _ in 1 2 3; do
    hold 0.2 Right
    recording_begun && return 0
  done
  fail "no recording began after three presses of Right: $(ls -A saved)"
}

# session <seconds>: Right and Down in turn for about that long from the
# first Right, which starts the recording. Sets `began` to when it did.
session() {
  local until
  begin_with_right
  began="$(now_ms)"
  until=$((began + ${1%.*}000 + ${1#*.}00))
  sleep 0.1
  while [ "$(now_ms)" -lt "$until" ]; do
    hold 0.2 Down; sleep 0.1
    [ "$(now_ms)" -lt "$until" ] || break
    hold 0.2 Right; sleep 0.1
  done
}

killed() {
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=""
  xdotool keyup Right Down space 2>/dev/null || true
}

# check_round <n> <killed at, ms> <kind>: after the next start, the session
# of round n is one replay more in saved/, and nothing is left behind.
check_round() {
  local n="$1" killed_at="$2" kind="$3" replay steps status changes checkpoints i
  mapfile -t now < <(ls saved/*.replay | sort)
  [ -z "$(ls -A saved | grep -E '\.partial$|\.replay-journal$|\.unusable' || true)" ] ||
    fail "round $n: left behind after the start: $(ls -A saved)"
  [ "${#now[@]}" -eq "$n" ] || fail "round $n ($kind): ${#now[@]} replays, expected $n: $(ls -A saved)\n$(cat "$log")"
  replay="$(comm -13 <(printf '%s\n' "${before[@]}") <(printf '%s\n' "${now[@]}"))"
  before=("${now[@]}")
  status=0
  env -u DISPLAY "$program" --verify "$replay" >verify.txt 2>&1 || status=$?
  "$tool" check "$replay" >check.txt || fail "round $n: korvex-demo check $replay: $(cat check.txt)"
  steps="$(awk '/^steps: / {print $2}' check.txt)"
  # A recovered replay keeps every checkpoint a playback of it reaches: one a
  # second. Without one, nothing can be compared, and --verify says so.
  checkpoints="$(awk '/^checkpoints: / {print $2 + 0}' check.txt)"
  if grep -q '^recovered:' check.txt; then
    [ "$checkpoints" -eq $(((steps - 1) / 60)) ] ||
      fail "round $n ($kind): $checkpoints checkpoints in $steps steps\n$(cat check.txt)"
    # A save cut off before its name was whole, end digest and all.
    if grep -q '^digest: ' verify.txt; then
      [ "$status" -eq 0 ] || fail "round $n ($kind): --verify $replay: status $status\n$(cat verify.txt)"
    elif [ "$checkpoints" -eq 0 ]; then
      [ "$status" -eq 3 ] && grep -q '^recovered: no end digest and no checkpoint; unchecked' verify.txt ||
        fail "round $n ($kind): --verify $replay: status $status\n$(cat verify.txt)"
    else
      [ "$status" -eq 0 ] && grep -qx "recovered: no end digest; $checkpoints checkpoints agree" verify.txt ||
        fail "round $n ($kind): --verify $replay: status $status\n$(cat verify.txt)"
    fi
    grep -q "Recovered replay \"$replay\"" "$log" || fail "round $n: no log line for $replay\n$(cat "$log")"
    recovered=$((recovered + 1))
  else
    [ "$status" -eq 0 ] || fail "round $n ($kind): --verify $replay: status $status\n$(cat verify.txt)"
  fi
  # Its inputs are the session's, as far as they go (the last change may be
  # the SPACE that stopped it).
  "$tool" dump "$replay" | grep '^byte ' | grep -v snapshot | head -n 1 | grep -q 'changes 0:0=127 ' ||
    fail "round $n: the recording did not begin with Right\n$("$tool" dump "$replay")"
  mapfile -t changes < <("$tool" dump "$replay" | grep '^byte ' | grep -v snapshot | tail -n +2 |
    grep -oE '[0-9]+:[0-9]+=-?[0-9]+' | grep -v '^0:2=127$' || true)
  for i in "${!changes[@]}"; do
    [ "${changes[$i]}" = "${expected[$((i + 1))]}" ] ||
      fail "round $n: change $i is ${changes[$i]}, the session's ${expected[$((i + 1))]}\n$("$tool" dump "$replay")"
  done
  if [ "$kind" != save ] && [ "$kind" != link ]; then
    # Short of the session by about a second at most, whatever the player
    # was doing when it was killed.
    local ran=$(((killed_at - $(recorded_at "$replay")) * 60 / 1000))
    [ "$steps" -ge $((ran - 75)) ] ||
      fail "round $n ($kind): $steps steps recovered of about $ran recorded before the kill"
  fi
  echo "round $n ($kind): $(basename "$replay"): $steps steps, $(grep -c . verify.txt) lines of --verify, ok"
}

mkdir saved
before=()
recovered=0
round=0
start
# Over the recording: 7 moments from 1 s to 4.2 s after it began.
for tenth in 10 13 17 22 27 33 42; do
  round=$((round + 1))
  session "$((tenth / 10)).$((tenth % 10))"
  at="$(now_ms)"
  killed
  start
  check_round "$round" "$at" recording
done
# While a key is held, and while the player stands still, for six seconds:
# the stream holds no change then, and the recording must still come back
# with all but about its last second, and its checkpoints.
for still in held idle; do
  round=$((round + 1))
  if [ "$still" = held ]; then
    xdotool keydown Right
    recording_begun 10 || fail "round $round: no recording began while Right was held"
  else
    begin_with_right
  fi
  sleep 6
  at="$(now_ms)"
  killed
  start
  check_round "$round" "$at" "$still"
done
# Around the save: SPACE stops the recording, the kill follows at once or a
# little later, before, during or after the save.
for delay in 0 0.02 0.1; do
  round=$((round + 1))
  session 1.5
  xdotool keydown space
  sleep "$delay"
  at="$(now_ms)"
  killed
  start
  check_round "$round" "$at" save
done
killed
# Between the temporary file and its name: the kill comes with the hard link
# that names the saved replay. The service's thread makes three: the
# journal's name, the temporary file's (each file is created under a name of
# its own first), then the replay's; strace counts each thread's calls apart,
# and the game's thread makes none.
for _ in 1 2; do
  round=$((round + 1))
  start strace -f -qq -o /dev/null -e trace=link,linkat -e inject=link,linkat:signal=SIGKILL:when=3
  session 1.2
  hold 0.1 space
  wait_for_exit "$pid" 10 || true
  pid=""
  ls -A saved | grep -q '\.partial$' || fail "round $round: no temporary file was left: $(ls -A saved)"
  start
  check_round "$round" 0 link
  killed
done
[ "$recovered" -ge 9 ] || fail "only $recovered of $round sessions were recovered"
echo "$round sessions killed, $recovered recovered"
echo "PASS"
