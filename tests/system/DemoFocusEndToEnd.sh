#!/usr/bin/env bash
# Recordings that span focus changes, on the built program under X: for two
# minutes (or the given seconds) a second window takes the keyboard focus and
# gives it back again and again while arrows are held and the demo records;
# SPACE stops each recording, which --save-replays saves. Every saved replay
# must verify: a recording holds what the game saw, wherever the focus went.
# Usage: DemoFocusEndToEnd.sh <path of the tallowin executable> [seconds]
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$(dirname "${BASH_SOURCE[0]}")/demo.sh"
command -v xmessage >/dev/null || { echo "needs xmessage"; exit 1; }

seconds="${2:-120}"
work="$(mktemp -d)"
pid=""
thief=""
cleanup() {
  kill "$holder" 2>/dev/null || true
  xdotool keyup Left Right Up Down space Escape 2>/dev/null || true
  [ -n "$pid" ] && end_program "$pid"
  [ -n "$thief" ] && end_program "$thief"
  rm -rf "$work"
}
trap cleanup EXIT

cd "$work"
"${launcher[@]}" "$program" --save-replays saved --v=0 >stdout.txt 2>stderr.txt &
pid=$!
window="$(wait_for_window Marrowfen)" || fail "no window titled Marrowfen"
xmessage -geometry 240x60+900+100 "takes the focus" &
thief=$!
other="$(wait_for_window xmessage)" || fail "no xmessage window"

arrows=(Left Right Up Down)
echo "-- $seconds seconds of recordings while the focus comes and goes"
cycles=0
end=$((SECONDS + seconds))
while [ "$SECONDS" -lt "$end" ]; do
  # Waiting: the first arrow seen with the focus starts the recording.
  focus "$window"
  held=("${arrows[RANDOM % 4]}" "${arrows[RANDOM % 4]}")
  xdotool keydown "${held[@]}"
  started=$SECONDS
  for _ in $(seq 1 $((6 + RANDOM % 6))); do
    xdotool windowfocus "$other"
    sleep "0.0$((RANDOM % 6))"
    xdotool windowfocus "$window"
    sleep "0.0$((RANDOM % 8))"
    if [ $((RANDOM % 3)) -eq 0 ]; then
      xdotool keyup "${held[@]}"
      held=("${arrows[RANDOM % 4]}")
      xdotool keydown "${held[@]}"
    fi
  done
  xdotool keyup "${held[@]}"
  # SPACE stops and saves the recording; the playback lasts as long.
  focus "$window"
  hold 0.1 space
  sleep $((SECONDS - started + 1))
  hold 0.1 space
  cycles=$((cycles + 1))
done

focus "$window"
xdotool key Escape
wait_for_exit "$pid"
pid=""
[ "$status" -eq 0 ] || fail "exit status $status after Escape; stderr: $(cat stderr.txt)"
log="logs/log-$(date +%Y-%m-%d).log"
! grep -qE '\[(W|E|F)\]' "$log" || fail "warnings in the run:\n$(grep -E '\[(W|E|F)\]' "$log")"

shopt -s nullglob
replays=(saved/tallowin-*.replay)
echo "$cycles cycles, ${#replays[@]} replays saved"
[ "${#replays[@]}" -ge $((cycles / 2)) ] && [ "${#replays[@]}" -gt 0 ] ||
  fail "only ${#replays[@]} replays saved in $cycles cycles"

failed=0
for replay in "${replays[@]}"; do
  status=0
  env -u DISPLAY "${launcher[@]}" "$program" --verify "$replay" >verify.txt 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    failed=$((failed + 1))
    echo "--verify $replay: status $status" >&2
    cat verify.txt >&2
  fi
done
[ "$failed" -eq 0 ] || fail "$failed of ${#replays[@]} replays do not verify"
echo "PASS"
