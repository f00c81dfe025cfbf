#!/usr/bin/env bash
# Crafted and mutated files against the real programs: tallowin --verify,
# tallowin --play (refusals only, so no display is needed) and korvex-demo.
# Each case has its expected exit status and message, and runs under a
# generous time limit and an address-space limit of the file's size plus a
# fixed budget, so that a reader that hangs, or takes memory out of
# proportion to the file, fails here. The peak resident memory of each run
# is measured (getrusage of the child) and reported.
# Usage: CraftedReplays.sh <tallowin> <korvex-demo> <tests/data>
set -euo pipefail
tallowin="$(realpath "$1")"
tool="$(realpath "$2")"
data="$(realpath "$3")"
work="$(mktemp -d)"
writer=""
trap '[ -n "$writer" ] && kill "$writer" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
command -v python3 >/dev/null || { echo "needs python3"; exit 1; }

# A sanitized build reserves terabytes of address space for its shadow
# memory: there the address-space limit is left off, and only the time
# limit and the peak resident memory remain.
limit_memory=1
grep -aq __asan_init "$tallowin" && limit_memory=0

# The fixed memory budget on top of the file's size, and the time limit.
budget_mb=96
seconds=60

# run_case <status> <message> <file> <program and arguments...>: the message
# may give alternatives, separated by ||.
run_case() {
  local expected="$1" message="$2" file="$3"
  shift 3
  python3 - "$expected" "$message" "$file" "$limit_memory" "$budget_mb" "$seconds" "$@" <<'PY'
import os, resource, subprocess, sys, time
expected, message, path = int(sys.argv[1]), sys.argv[2], sys.argv[3]
limit_memory, budget_mb, seconds = sys.argv[4] == "1", int(sys.argv[5]), int(sys.argv[6])
command = sys.argv[7:]
try:
    size = os.stat(path).st_size if os.path.isfile(path) else 0
except OSError:
    size = 0
# A refusal must not need the file in memory at all.
limit = budget_mb * 2**20 + (size if expected != 2 else 0)
def bound():
    if limit_memory:
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
started = time.monotonic()
with open("out.txt", "wb") as out, open("err.txt", "wb") as err:
    child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out, stderr=err, preexec_fn=bound,
                             env=dict(os.environ, DISPLAY=""))
    while True:
        pid, status, usage = os.wait4(child.pid, os.WNOHANG)
        if pid:
            break
        if time.monotonic() - started > seconds:
            child.kill()
            sys.exit(f"FAIL: {' '.join(command)}: still running after {seconds} s")
        time.sleep(0.01)
took = time.monotonic() - started
returncode = os.waitstatus_to_exitcode(status)
peak = usage.ru_maxrss // 1024
said = (open("out.txt", "rb").read() + open("err.txt", "rb").read()).decode("utf-8", "replace")
name = " ".join(os.path.basename(c) if i == 0 else c for i, c in enumerate(command))
print(f"{name}: status {returncode}, {took:.2f} s, peak {peak} MB (limit {limit >> 20} MB)")
if returncode != expected or not any(part in said for part in message.split("||")):
    sys.exit(f"FAIL: {name}: status {returncode}, expected {expected} and {message!r}; it said:\n{said}")
if "\x1b" in said or "FATAL" in said:
    sys.exit(f"FAIL: {name}: an escape character or a FATAL line in:\n{said!r}")
PY
}

python3 - "$data" <<'PY'
import struct, sys
data = sys.argv[1]
def replay(stream, game=b"Tallowin", rate=60, digest=b"\x00\x00\xc8\x43\x00\x00\x96\x43"):
    return (b"KVXRPLAY" + struct.pack("<HIB", 1, rate, len(game)) + game + struct.pack("<H", len(digest)) +
            digest + struct.pack("<Q", len(stream)) + stream)
def write(name, data):
    open(name, "wb").write(data)
# header, snapshot of the demo's three inputs in mode 0, all idle
snapshot = bytes([0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 0, 2, 0])
write("mode-7.replay", replay(snapshot + bytes([0, 7, 0])))
write("no-input-2.replay", replay(bytes([0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0])))
write("extra-input-5.replay", replay(snapshot + bytes([0, 0, 1, 0, 5, 127])))
# one absolute frame 0xFFFFFFFF: 2^32 steps announced (61 bytes)
write("last-frame.replay", replay(snapshot + bytes([0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0])))
# and records after it, which a wrapping counter would replay 2^32 steps later
write("wrapping.replay", replay(snapshot + bytes([0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 2, 0, 2, 0])))
write("escaping-name.replay", replay(snapshot + bytes([0, 0, 0]), game=b"\x1b]0;owned\x07\x1b[2J\xc2\x9b"))
# 2 MB: a snapshot and then records of no change, one step each
write("long.replay", replay(snapshot + bytes([0, 0, 0]) * (2 * 2**20 // 3)))
write("zeros.demo", bytes(8 * 2**20))
# the golden streams as replay files with the digests their recordings left
for line in open(f"{data}/golden-replays.txt"):
    if line.startswith("#"):
        continue
    name, rest = line.split(":", 1)
    bits = rest.split("[")[1].split("]")[0].split()
    digest = struct.pack("<II", int(bits[0], 16), int(bits[1], 16))
    stream = open(f"{data}/{name}", "rb").read()
    write("golden-" + name.replace(".demo", ".replay"), replay(stream, digest=digest))
PY
mkfifo fifo
truncate -s 1G large.bin
truncate -s 65M large-stream.demo

echo "-- the golden replays still verify"
while read -r name steps _; do
  case "$name" in "#"*) continue ;; esac
  file="golden-${name%.demo:}.replay"
  run_case 0 "steps: $steps" "$file" "$tallowin" --verify "$file"
done <"$data/golden-replays.txt"

echo "-- crafted files"
# status | what is said | file | arguments (FILE stands for the file)
while IFS='|' read -r status message file arguments; do
  [ -n "$status" ] || continue
  # shellcheck disable=SC2086 # the arguments are separate words
  set -- ${arguments//FILE/$file}
  case "$1" in
    verify) run_case "$status" "$message" "$file" "$tallowin" --verify "${@:2}" ;;
    play) run_case "$status" "$message" "$file" "$tallowin" --play "${@:2}" ;;
    *) run_case "$status" "$message" "$file" "$tool" "$@" ;;
  esac
done <<'CASES'
2|mode 7 at byte 14 has no bindings|mode-7.replay|verify FILE
2|mode 7 at byte 14 has no bindings|mode-7.replay|play FILE
2|lacks input 2 of mode 0|no-input-2.replay|verify FILE
2|input 5 of mode 0 at byte 16 is not bound|extra-input-5.replay|verify FILE
2|input 5 of mode 0 at byte 16 is not bound|extra-input-5.replay|play FILE
2|announces 4294967296 steps, more than the limit of 5184000|last-frame.replay|verify FILE
2|announces 4294967296 steps, more than the limit of 1000|last-frame.replay|verify FILE --max-steps 1000
2|breaks at byte 20, where a record would carry the frame past 4294967295|wrapping.replay|verify FILE
1|breaks at byte 20, where a record would carry the frame past 4294967295|wrapping.replay|check FILE
1|breaks at byte 20|wrapping.replay|dump FILE
2|a replay of "\x1b]0;owned\x07\x1b[2J\xc2\x9b", not of Tallowin|escaping-name.replay|verify FILE
0|replay file of \x1b]0;owned\x07\x1b[2J\xc2\x9b|escaping-name.replay|check FILE
0|steps: 699050|long.replay|verify FILE
1|broken: the stream ends at byte 8388608|zeros.demo|check FILE
1|the inputs differ|zeros.demo|diff FILE long.replay
2|fifo, byte 0: not a regular file|fifo|verify FILE
2|fifo, byte 0: not a regular file|fifo|play FILE
2|fifo, byte 0: not a regular file|fifo|check FILE
2|fifo, byte 0: not a regular file|fifo|diff FILE FILE
2|/dev/zero, byte 0: not a regular file|/dev/zero|verify FILE
2|/dev/urandom, byte 0: not a regular file|/dev/urandom|dump FILE
2|large.bin, byte 0: not a replay file|large.bin|verify FILE
2|large.bin, byte 0: is 1073741824 bytes, more than the 67108864 bytes|large.bin|check FILE
2|large-stream.demo, byte 0: is 68157440 bytes|large-stream.demo|dump FILE
CASES

echo "-- a file that grows while it is read"
cp "$data/held-keys.demo" growing.demo
yes >>growing.demo &
writer=$!
sleep 0.2
# Depending on how far it has grown when it is opened: refused either way, at
# once, never read on for as long as it grows.
run_case 2 "grew while it was read||bytes, more than the 67108864 bytes" growing.demo "$tool" check growing.demo
run_case 2 "grew while it was read||bytes, more than the 67108864 bytes||not a replay file" growing.demo \
  "$tallowin" --verify growing.demo
kill "$writer"
writer=""

echo "-- the output on a full disk"
status=0
"$tallowin" --verify golden-held-keys.replay >/dev/full 2>err.txt || status=$?
[ "$status" -eq 2 ] && grep -q "the output could not be written" err.txt ||
  { echo "FAIL: --verify >/dev/full: status $status, $(cat err.txt)"; exit 1; }

echo "-- mutants of the golden replays"
# Every byte of each golden stream set, in turn, to a value from a fixed
# list: whatever the file says, --verify answers with 0, 1 or 2 (a refusal on
# one line), in time, within its memory, and never aborts.
python3 - "$tallowin" "$limit_memory" "$budget_mb" "$seconds" <<'PY'
import collections, glob, os, resource, subprocess, sys
program, limit_memory, budget_mb, seconds = sys.argv[1], sys.argv[2] == "1", int(sys.argv[3]), int(sys.argv[4])
values = [0x00, 0x02, 0x05, 0x07, 0x7F, 0xFE, 0xFF]
statuses = collections.Counter()
for path in sorted(glob.glob("golden-*.replay")):
    data = bytes(open(path, "rb").read())
    # The stream is the file's tail; its length stands in the 8 bytes before it.
    stream_at = next(at for at in range(33, len(data)) if int.from_bytes(data[at - 8:at], "little") == len(data) - at)
    for i in range(stream_at, len(data)):
        for value in values[i % 3::3]:
            if data[i] == value:
                continue
            mutant = data[:i] + bytes([value]) + data[i + 1:]
            open("mutant.replay", "wb").write(mutant)
            limit = len(mutant) + budget_mb * 2**20
            def bound():
                if limit_memory:
                    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
            name = f"{path} with stream byte {i - stream_at} = {value:#04x}"
            try:
                done = subprocess.run([program, "--verify", "mutant.replay"], capture_output=True, timeout=seconds,
                                      preexec_fn=bound, env=dict(os.environ, DISPLAY=""))
            except subprocess.TimeoutExpired:
                sys.exit(f"FAIL: {name}: still running after {seconds} s")
            said = (done.stdout + done.stderr).decode("utf-8", "replace")
            refused_in_one_line = done.returncode != 2 or len(done.stderr.splitlines()) == 1
            if done.returncode not in (0, 1, 2) or "FATAL" in said or not refused_in_one_line:
                sys.exit(f"FAIL: {name}: status {done.returncode}:\n{said}")
            statuses[done.returncode] += 1
peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss // 1024
print(f"{sum(statuses.values())} mutants: status 0 {statuses[0]}, 1 {statuses[1]}, 2 {statuses[2]}; peak {peak} MB")
PY
echo PASS
