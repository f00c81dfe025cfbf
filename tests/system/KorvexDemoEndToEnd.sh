#!/usr/bin/env bash
# Runs the installed-style korvex-demo program on the golden streams, on a
# replay file and on files it cannot read: exit statuses, what it prints, and
# that every --json output parses as JSON (checked by Python's own parser).
# Usage: KorvexDemoEndToEnd.sh <korvex-demo> <tests/data>
set -euo pipefail
tool="$(realpath "$1")"
data="$(realpath "$2")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

command -v python3 >/dev/null || { echo "needs python3"; exit 1; }

fail() {
  echo -e "FAIL: $*" >&2
  exit 1
}

# run <expected status> <args>...: runs the tool into out and err.
run() {
  local expected="$1" status=0
  shift
  "$tool" "$@" >out 2>err || status=$?
  [ "$status" -eq "$expected" ] ||
    fail "korvex-demo $* exited with $status, not $expected\n-- out:\n$(cat out)\n-- err:\n$(cat err)"
}

# expect_line <file> <exact line>
expect_line() {
  grep -qxF -- "$2" "$1" || fail "no line '$2' in $1:\n$(cat "$1")"
}

# json <python expression over d>: the last output parses, and the expression holds.
json() {
  python3 -c 'import json, sys
d = json.load(open("out", encoding="utf-8"))
if not eval(sys.argv[1]):
    sys.exit("does not hold: " + sys.argv[1] + "\n" + json.dumps(d, indent=1))' "$1" ||
    fail "JSON output of the last command:\n$(cat out)"
}

echo "-- golden streams"
for stream in held-keys long-pause eight-directions; do
  run 0 check "$data/$stream.demo"
  expect_line out "complete: the stream ends on a record boundary"
  run 0 --json check "$data/$stream.demo"
  json 'd["complete"] and d["kind"] == "raw" and d["rateAssumed"] and d["broken"] is None'
done
run 0 check "$data/held-keys.demo"
expect_line out "steps: 68"
run 0 dump "$data/held-keys.demo"
[ "$(wc -l <out)" -eq 8 ] || fail "dump: a heading, six records and the totals expected:\n$(cat out)"
expect_line out "byte 31: frame 49, mode 0, changes 0:0=0 0:1=-127"
run 0 --json dump "$data/held-keys.demo"
json '[r["offset"] for r in d["records"]] == [1, 13, 25, 31, 40, 49] and d["records"][3]["frame"] == 49'

echo "-- cut and changed copies"
head -c 30 "$data/held-keys.demo" >cut.demo
run 1 check cut.demo
expect_line out "broken: the stream ends at byte 30 inside a frame record starting at byte 25"
run 1 --json check cut.demo
json 'not d["complete"] and d["broken"]["partStart"] == 25 and d["broken"]["end"] == 30'
cp "$data/held-keys.demo" changed.demo
printf '\x7f' | dd of=changed.demo bs=1 seek=39 conv=notrunc status=none
run 1 diff "$data/held-keys.demo" changed.demo
expect_line out "the inputs differ at step 49, in 0:1"
run 1 --json diff "$data/held-keys.demo" changed.demo
json 'd["difference"]["step"] == 49 and d["difference"]["in"] == ["0:1"] and not d["same"]'
run 0 diff "$data/held-keys.demo" "$data/held-keys.demo"
run 0 --json diff "$data/held-keys.demo" "$data/held-keys.demo"
json 'd["same"] and d["difference"] is None'

echo "-- a replay file whose game name needs escaping"
# Magic, version 1, 30 steps per second, a 6-byte name, no digest, 58 bytes
# of stream: the bytes written out by hand.
{
  printf 'KVXRPLAY\x01\x00\x1e\x00\x00\x00\x06'
  printf 'a"\\\n\xffb'
  printf '\x00\x00\x3a\x00\x00\x00\x00\x00\x00\x00'
  cat "$data/held-keys.demo"
} >odd.replay
run 0 check odd.replay
expect_line out 'odd.replay: replay file of a"\x5c\x0a\xffb, 30 steps per second; the stream begins at file byte 31'
expect_line out "duration: 2.267 s at 30 steps per second"
for command in check dump; do
  run 0 --json "$command" odd.replay
  json 'd["game"] == "a\"\\\n\ufffdb" and d["stepsPerSecond"] == 30 and d["streamOffset"] == 31'
done
run 0 --json diff odd.replay "$data/held-keys.demo"
json 'd["same"] and [f["kind"] for f in d["files"]] == ["replay", "raw"]'

echo "-- files it cannot read"
mkdir folder
: >empty.demo
head -c 40 odd.replay >cut.replay
for file in absent.demo folder empty.demo cut.replay; do
  run 2 check "$file"
  [ ! -s out ] || fail "check $file wrote to stdout:\n$(cat out)"
  [ "$(wc -l <err)" -eq 1 ] && grep -qF "korvex-demo: $file" err || fail "check $file:\n$(cat err)"
  run 2 --json dump "$file"
  json '"error" in d and len(d) == 1'
done

echo "-- usage"
run 0 --help
grep -q "^usage: korvex-demo" out || fail "--help:\n$(cat out)"
run 2
grep -q "^usage: korvex-demo" err || fail "no arguments:\n$(cat err)"
run 2 frobnicate x
run 2 diff "$data/held-keys.demo"
echo PASS
