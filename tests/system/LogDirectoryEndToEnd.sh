#!/usr/bin/env bash
# The real program with a ./logs it cannot use: something that is not a
# directory ends the start with the "Error!" notice and exit status 1, the
# thing left as it was; a log directory that cannot be written to costs only
# the file, said once on the standard output, and the run goes on.
# Usage: LogDirectoryEndToEnd.sh <path of the tallowin executable>
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

work="$(mktemp -d)"
pid=""
mounted=""
immutable=""
cleanup() {
  kill "$holder" 2>/dev/null || true
  [ -n "$pid" ] && end_program "$pid"
  [ -n "$mounted" ] && umount "$mounted" 2>/dev/null || true
  [ -n "$immutable" ] && chattr -i "$immutable" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

press() {
  focus "$1"
  xdotool key "$2"
}

message="Failed to create the logs diretory!"

# refused <case> <make ./logs...>: the start fails with the notice.
refused() {
  local name="$1"
  shift
  echo "-- ./logs is $name"
  mkdir "$work/$name"
  cd "$work/$name"
  "$@"
  local before
  before="$(ls -l logs)"
  "${launcher[@]}" "$program" >stdout.txt 2>stderr.txt &
  pid=$!
  notice="$(wait_for_window 'Error!')" || fail "$name: no notice titled Error!; stderr: $(cat stderr.txt)"
  sleep 0.3
  press "$notice" Return
  wait_for_exit "$pid"
  pid=""
  [ "$status" -eq 1 ] || fail "$name: exit status $status, expected 1"
  grep -qF "$message" stderr.txt || fail "$name: the standard error does not say \"$message\": $(cat stderr.txt)"
  [ "$(ls -l logs)" = "$before" ] || fail "$name: ./logs was changed: $before -> $(ls -l logs)"
  [ ! -e "$work/$name/nowhere" ] || fail "$name: the link's target was made"
}

refused regular-file sh -c 'echo "not a directory" >logs'
refused dangling-link ln -s "$work/dangling-link/nowhere" logs

# A directory root cannot write into either: a file system mounted read-only,
# else an immutable directory. Permissions alone do not stop root.
echo "-- ./logs cannot be written to"
mkdir -p "$work/read-only/logs"
cd "$work/read-only"
reason=""
if mount -t tmpfs -o size=64k tmpfs logs 2>/dev/null; then
  mounted="$PWD/logs"
  if mount -o remount,ro logs 2>/dev/null; then
    reason="Read-only file system"
  else
    umount logs
    mounted=""
  fi
fi
if [ -z "$reason" ] && chattr +i logs 2>/dev/null; then
  immutable="$PWD/logs"
  reason="Operation not permitted"
fi
if [ -z "$reason" ] || touch logs/probe 2>/dev/null; then
  echo "SKIP: cannot make a directory this user cannot write to (no tmpfs mount, no chattr +i: needs root)"
else
  "${launcher[@]}" "$program" >stdout.txt 2>stderr.txt &
  pid=$!
  window="$(wait_for_window Marrowfen)" || fail "no window titled Marrowfen; stderr: $(cat stderr.txt)"
  sleep 0.5
  press "$window" Escape
  wait_for_exit "$pid"
  pid=""
  [ "$status" -eq 0 ] || fail "exit status $status with an unwritable ./logs; stderr: $(cat stderr.txt)"
  said="Cannot write the log file ./logs/log-$(date +%Y-%m-%d).log ($reason); logging to the standard output only"
  [ "$(grep -cF "$said" stdout.txt)" -eq 1 ] || fail "expected once on the standard output: $said\n$(cat stdout.txt)"
  expect_log_in_order stdout.txt '=== Logging initialized ===$' "@@@ Cannot write" \
    '=== Initialized window at size 800x600 ===$' '=== Exiting ===$'
  [ -z "$(ls -A logs)" ] || fail "a file appeared in the unwritable ./logs: $(ls -A logs)"
  echo "unwritable ./logs ($reason): said once, the run went on"
fi

echo "PASS"
