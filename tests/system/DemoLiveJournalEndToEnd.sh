#!/usr/bin/env bash
# A recording's journal belongs to the program that writes it: while the
# demo records with --save-replays DIR, `korvex-demo recover DIR` and a second
# `tallowin --save-replays DIR` both find the journal and leave it whole,
# where it is; the first program then stops with SPACE and saves its replay,
# which verifies with exit 0 and is no recovered one; no journal is left.
# Usage: DemoLiveJournalEndToEnd.sh <tallowin executable> <korvex-demo executable>
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$(dirname "${BASH_SOURCE[0]}")/demo.sh"
tool="$(realpath "$2")"

work="$(mktemp -d)"
pid=""
second=""
cleanup() {
  kill "$holder" 2>/dev/null || true
  xdotool keyup Right Down space Escape 2>/dev/null || true
  [ -n "$second" ] && kill -9 "$second" 2>/dev/null && wait "$second" 2>/dev/null || true
  [ -n "$pid" ] && end_program "$pid" KILL
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
mkdir saved first second

# wait_for <seconds> <command...>: until the command succeeds.
wait_for() {
  local tenths=$(($1 * 10))
  shift
  for _ in $(seq 1 "$tenths"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
journals() { ls saved/*.replay-journal 2>/dev/null || true; }
replays() { ls saved/*.replay 2>/dev/null || true; }
has_journal() { [ -n "$(journals)" ]; }

cd first
"${launcher[@]}" "$program" --save-replays ../saved --v=0 >stdout.txt 2>stderr.txt &
pid=$!
cd ..
window="$(wait_for_window Marrowfen)" || fail "no window titled Marrowfen: $(cat first/stderr.txt)"
focus "$window"
hold 0.3 Right
hold 0.3 Down
wait_for 5 has_journal || fail "no journal while recording: $(ls -A saved)"
journal="$(journals)"
[ "$(echo "$journal" | wc -l)" -eq 1 ] || fail "more than one journal: $journal"

# The tool, run while the demo records.
status=0
"$tool" recover saved >recover.txt 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "korvex-demo recover: status $status\n$(cat recover.txt)"
grep -qF "\"$journal\" is being written by a program that runs; left it alone" recover.txt ||
  fail "korvex-demo recover says\n$(cat recover.txt)"
[ -f "$journal" ] || fail "korvex-demo recover took the live journal: $(ls -A saved)"
[ -z "$(replays)" ] || fail "korvex-demo recover made a replay of the live journal: $(replays)"

# A second demo started on the same directory recovers at start, before its
# window opens.
cd second
"${launcher[@]}" "$program" --save-replays ../saved --v=0 >stdout.txt 2>stderr.txt &
second=$!
cd ..
second_log() { cat second/logs/log-*.log 2>/dev/null || true; }
second_saw() { second_log | grep -qF "is being written by a program that runs; left it alone"; }
wait_for 10 second_saw || fail "the second demo did not tell of the live journal:\n$(second_log)"
kill -9 "$second"
wait "$second" 2>/dev/null || true
second=""
[ -f "$journal" ] || fail "the second demo took the live journal: $(ls -A saved)"
[ -z "$(replays)" ] || fail "the second demo made a replay of the live journal: $(replays)"
second_log | grep -q WARN && fail "the second demo warned:\n$(second_log)"

# The first goes on recording, then SPACE saves it.
focus "$window"
hold 0.3 Right
hold 0.1 space
saved_whole() { [ -n "$(replays)" ] && ! has_journal; }
wait_for 5 saved_whole || fail "no replay saved, or its journal left: $(ls -A saved)\n$(cat first/logs/log-*.log)"
replay="$(replays)"
[ "$(echo "$replay" | wc -l)" -eq 1 ] || fail "more than one replay: $replay"
grep -qF "Saved replay to \"../$replay\"" first/logs/log-*.log || fail "no save logged:\n$(cat first/logs/log-*.log)"
status=0
env -u DISPLAY "$program" --verify "$replay" >verify.txt 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "--verify $replay: status $status\n$(cat verify.txt)"
"$tool" check "$replay" >check.txt || fail "korvex-demo check $replay:\n$(cat check.txt)"
grep -q '^recovered:' check.txt && fail "the saved replay reads as a recovered one:\n$(cat check.txt)"
"$tool" dump "$replay" | grep -q 'changes 0:1=127' || fail "the replay lacks the Down before the recover:\n$("$tool" dump "$replay")"

xdotool key --window "$window" Escape 2>/dev/null || xdotool key Escape
wait_for_exit "$pid" 10
pid=""
[ "$status" -eq 0 ] || fail "the demo ended with status $status"
[ -z "$(ls -A saved | grep -vE '\.replay$' || true)" ] || fail "left behind: $(ls -A saved)"
echo "PASS"
