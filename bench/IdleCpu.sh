#!/usr/bin/env bash
# The demo's idle processor time beside a bare SFML program that shows the
# same window and render texture at 60 frames a second (korvex_bare_frames),
# both running at once on the same display for the same seconds, so that
# whatever else the machine does weighs on both alike. With --busy N, N
# processes that spin (`yes`) run beside them as well.
# Usage: bench/IdleCpu.sh <tallowin> <korvex_bare_frames> [seconds] [--busy N]
# Needs DISPLAY (Xvfb will do). Prints the share of one core each used, and
# the ratio.
set -euo pipefail
demo="$(realpath "$1")"
bare="$(realpath "$2")"
seconds="${3:-20}"
busy=0
[ "${4:-}" = "--busy" ] && busy="${5:-2}"
[ -n "${DISPLAY:-}" ] || { echo "needs a display" >&2; exit 1; }

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# ticks <pid>: user and system clock ticks the process has used so far.
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

for _ in $(seq 1 "$busy"); do
  yes >/dev/null &
  pids+=($!)
done
cd "$work"
"$demo" >/dev/null 2>&1 &
demo_pid=$!
pids+=("$demo_pid")
"$bare" &
bare_pid=$!
pids+=("$bare_pid")
# Past the start-up, which is not idle.
sleep 3
demo_before="$(ticks "$demo_pid")"
bare_before="$(ticks "$bare_pid")"
sleep "$seconds"
demo_used=$(($(ticks "$demo_pid") - demo_before))
bare_used=$(($(ticks "$bare_pid") - bare_before))
hz="$(getconf CLK_TCK)"
awk -v d="$demo_used" -v b="$bare_used" -v s="$seconds" -v hz="$hz" -v busy="$busy" 'BEGIN {
  printf "over %d s beside %d busy processes: demo %.1f%% of a core, bare SFML %.1f%%, ratio %.2f\n",
    s, busy, 100 * d / hz / s, 100 * b / hz / s, (b > 0 ? d / b : 0)
}'
