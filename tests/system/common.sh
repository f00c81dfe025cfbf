# Shared by the end-to-end scripts in this folder: sourced, not run.
# Sets `program` from the first argument, `launcher` for starting it and
# `sanitized` when it was built with the sanitizers, and gives the helpers
# below.

program="$(realpath "$1")"
# scripts/test lends each test an X server of its own ("id:<number>,slots:1"),
# so that tests run at once never move each other's keyboard focus.
if [[ "${CTEST_RESOURCE_GROUP_0_DISPLAYS:-}" =~ ^id:([0-9]+), ]]; then
  export DISPLAY=":${BASH_REMATCH[1]}"
fi
[ -n "${DISPLAY:-}" ] || { echo "needs a display (scripts/test starts Xvfb)"; exit 1; }
for tool in xdotool xwininfo; do
  command -v "$tool" >/dev/null || { echo "needs $tool"; exit 1; }
done

# A sanitized build checks for leaks when it exits. Mesa's software driver
# keeps a few blocks per GL context for good and is unloaded before that
# check, which then cannot name it for the suppression file; preloading the
# driver keeps it mapped (after the sanitizer's runtime, which must come first).
launcher=()
sanitized=false
if grep -aq __asan_init "$program"; then
  sanitized=true
  driver="$(ls /usr/lib/*/dri/swrast_dri.so 2>/dev/null | head -n 1 || true)"
  runtime="$(ldd "$program" | awk '/libasan\.so/ {print $3}')"
  [ -n "$driver" ] && launcher=(env "LD_PRELOAD=${runtime:+$runtime }$driver")
fi

# An X server started without -noreset resets whenever its last client
# leaves and refuses connections meanwhile; one connection is held open for
# the whole test (the script's cleanup kills `holder`).
xdotool sleep 3600 &
holder=$!

fail() {
  echo -e "FAIL: $*" >&2
  exit 1
}

# The windows there before this test began. The program of a test before
# may still be ending (a busy machine takes its time), its window of the same
# name still there; this test's program has a window of its own.
windows_before=" $(xwininfo -root -tree | awk '$1 ~ /^0x/ {print $1}' | tr '\n' ' ') "

# wait_for_window <exact name> [seconds]: prints the id of a window of that
# name that was not there when the test began, once it exists (10 seconds at
# most by default). Read off the window tree: xdotool's name search misses
# titles stored as UTF-8.
wait_for_window() {
  local id
  for _ in $(seq 1 $((${2:-10} * 10))); do
    for id in $(xwininfo -root -tree | grep -F "\"$1\":" | awk '{print $1}' || true); do
      case "$windows_before" in
        *" $id "*) ;;
        *)
          echo "$id"
          return 0
          ;;
      esac
    done
    sleep 0.1
  done
  return 1
}

# end_program <pid> [signal]: ends a program the script started (SIGTERM by
# default, SIGKILL after 5 seconds) and waits until it has: neither it nor
# its window may outlive the test into the next one.
end_program() {
  kill -s "${2:-TERM}" "$1" 2>/dev/null || return 0
  for _ in $(seq 1 50); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  kill -s KILL "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# focus <window id>: gives the window the keyboard focus; the demo reads its
# inputs as 0 without it.
focus() {
  xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1"
  sleep 0.2
}

# wait_for_exit <pid> [seconds]: sets status to the exit status; fails when
# the program has not ended in time (10 seconds by default).
wait_for_exit() {
  for _ in $(seq 1 $((${2:-10} * 10))); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$1" 2>/dev/null && fail "the program did not end"
  status=0
  wait "$1" || status=$?
}

# expect_log_in_order <log> <pattern>...: each pattern matches a later line
# than the one before.
expect_log_in_order() {
  local log="$1" line=0 pattern found
  shift
  for pattern in "$@"; do
    found="$(tail -n +"$((line + 1))" "$log" | grep -nE "$pattern" | head -n 1 | cut -d: -f1)"
    [ -n "$found" ] || fail "log line /$pattern/ missing or out of order in:\n$(cat "$log")"
    line=$((line + found))
  done
}
