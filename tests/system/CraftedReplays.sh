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
# The interpreter itself, found once: a version manager's shim on the path
# takes a second to start it, and every case below starts it.
python="$(python3 -c 'import sys; print(sys.executable)')"

# A sanitized build reserves terabytes of address space for its shadow
# memory: there the address-space limit is left off, and only the time
# limit and the peak resident memory remain.
limit_memory=1
grep -aq __asan_init "$tallowin" && limit_memory=0

# The fixed memory budget on top of the file's size, and the time limit.
budget_mb=96
seconds=60

# run_case <status> <message> <file> <program and arguments...>: the message
# may give alternatives, separated by ||. A last argument ">&-" starts the
# program with its standard output closed, ">/dev/full" with it on a full
# disk. Whatever the program says must be well-formed UTF-8 with no control
# character but the line feed, and no line of it may begin with FORGED, the
# mark the crafted files put after each line feed they hold.
run_case() {
  local expected="$1" message="$2" file="$3"
  shift 3
  "$python" - "$expected" "$message" "$file" "$limit_memory" "$budget_mb" "$seconds" "$@" <<'PY'
import os, re, resource, subprocess, sys, time
expected, message, path = int(sys.argv[1]), sys.argv[2], sys.argv[3]
limit_memory, budget_mb, seconds = sys.argv[4] == "1", int(sys.argv[5]), int(sys.argv[6])
command = sys.argv[7:]
output = None
if command[-1] in (">&-", ">/dev/full"):
    output = command.pop()
try:
    size = os.stat(path).st_size if os.path.isfile(path) else 0
except OSError:
    size = 0
# A refusal must not need the file in memory at all.
limit = budget_mb * 2**20 + (size if expected != 2 else 0)
def bound():
    if limit_memory:
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    if output == ">&-":
        os.close(1)
started = time.monotonic()
with open("out.txt", "wb") as out, open("err.txt", "wb") as err:
    stdout = open("/dev/full", "wb") if output == ">/dev/full" else out
    child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=stdout, stderr=err, preexec_fn=bound,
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
raw = open("out.txt", "rb").read() + open("err.txt", "rb").read()
said = raw.decode("utf-8", "replace")
name = " ".join(os.path.basename(c) if i == 0 else c for i, c in enumerate(command + ([output] if output else [])))
name = name.encode("unicode_escape").decode("ascii")
print(f"{name}: status {returncode}, {took:.2f} s, peak {peak} MB (limit {limit >> 20} MB)")
if returncode != expected or not any(part in said for part in message.split("||")):
    sys.exit(f"FAIL: {name}: status {returncode}, expected {expected} and {message!r}; it said:\n{said!r}")
try:
    raw.decode("utf-8")
except UnicodeDecodeError as error:
    sys.exit(f"FAIL: {name}: ill-formed UTF-8 ({error}) in:\n{said!r}")
if re.search("[\x00-\x09\x0b-\x1f\x7f-\x9f]", said) or "FATAL" in said:
    sys.exit(f"FAIL: {name}: a control character or a FATAL line in:\n{said!r}")
if any(line.startswith("FORGED") for line in said.split("\n")):
    sys.exit(f"FAIL: {name}: a line of the file's making in:\n{said!r}")
PY
}

"$python" - "$data" <<'PY'
import os, struct, sys, zlib
data = sys.argv[1]
def replay(stream, game=b"Tallowin", rate=60, digest=b"\x00\x00\xc8\x43\x00\x00\x96\x43"):
    return (b"KVXRPLAY" + struct.pack("<HIB", 1, rate, len(game)) + game + struct.pack("<H", len(digest)) +
            digest + struct.pack("<Q", len(stream)) + stream)
# Layout 3 (engine/src/replay/format/ReplayFile.md): `steps` is what the file
# stores, the steps a playback of the stream runs; `crc` the stream's CRC-32
# unless given.
def replay3(stream, steps, game=b"Tallowin", digest=b"", recovered=False, build=(b"",) * 6, recorded_at=0,
            interval=60, checkpoints=(), seed=0, parts=(), crc=None, version=3):
    # Pieces joined once at the end: a file of many large checkpoints would
    # otherwise be copied whole for each of them.
    out = [b"KVXRPLAY" + struct.pack("<HIB", version, 60, len(game)) + game + struct.pack("<H", len(digest)) +
           digest + bytes([1 if recovered else 0])]
    for field in build:
        out += [bytes([len(field)]), field]
    out.append(struct.pack("<QII", recorded_at, interval, len(checkpoints)))
    for checkpoint in checkpoints:
        out += [struct.pack("<H", len(checkpoint)), checkpoint]
    if version >= 3:
        out.append(struct.pack("<QIQB", steps, zlib.crc32(stream) if crc is None else crc, seed, len(parts)))
        for part in parts:
            out += [bytes([len(part)]), part]
    return b"".join(out + [struct.pack("<Q", len(stream)), stream])
# A recording's journal (engine/src/replay/format/ReplayFile.md): its header is
# a replay file of no stream; each entry is sealed with its CRC-32.
def journal(header, entries):
    out = b"KVXJOURN" + struct.pack("<I", len(header)) + header + struct.pack("<I", zlib.crc32(header))
    for kind, payload in entries:
        entry = kind + struct.pack("<I", len(payload)) + payload
        out += entry + struct.pack("<I", zlib.crc32(entry))
    return out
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
held = open(f"{data}/held-keys.demo", "rb").read()         # 68 steps
pause = open(f"{data}/long-pause.demo", "rb").read()       # 920 steps
held_digest = struct.pack("<II", 0x444d0c3c, 0x439c511c)
# A bit flipped in the stream of a file of layout 3: its CRC-32 tells.
flipped = bytearray(replay3(held, 68, digest=held_digest))
flipped[-10] ^= 0x08
write("v3-flipped.replay", bytes(flipped))
# Steps stored that the stream does not run.
write("v3-stretched.replay", replay3(held, 69, digest=held_digest))
# One bit set in the absolute frame of the last record stretches the long
# pause by 18 minutes of idle steps, which end where the digest says; the
# checksum made to agree, the steps stored still tell.
stretched = bytearray(pause)
stretched[pause.rindex(b"\xff") + 3] |= 0x01
write("v3-stretched-pause.replay", replay3(bytes(stretched), 920, digest=struct.pack("<II", 0x43d6a4e8, 0x43654ad0)))
# Recovered, with no end digest and no checkpoint: nothing to compare.
os.makedirs("unchecked")
write("unchecked/recovered.replay", replay3(held, 68, recovered=True))
write("unchecked/whole.replay", replay3(held, 68, digest=held_digest))
# Every string a file holds, made to forge lines and drive a terminal.
hostile = b"\nFORGED 1 verified: 1 match, 0 mismatch, 0 bad, 0 unchecked\n\x1b[2J\x1b]0;owned\x07\xc2\x9b\xff\xfe\x00\r"
write("hostile-fields.replay", replay3(held, 68, digest=held_digest, build=(hostile,) * 6, parts=(hostile, hostile)))
os.makedirs("hostile")
write(b"hostile/a" + hostile.replace(b"\x00", b"") + b".replay", replay3(held, 68, digest=held_digest, build=(hostile,) * 6))
write(b"hostile/b" + hostile.replace(b"\x00", b"") + b".replay", replay3(held, 68, game=hostile))
write(b"hostile/c" + hostile.replace(b"\x00", b"") + b".replay-journal", b"KVXJOURN")
# Nothing to verify: an empty directory, and one with a journal alone.
os.makedirs("empty")
os.makedirs("journal-only")
write("journal-only/tallowin-1.replay-journal", b"KVXJOURN")
# A journal of a recording whose replay beside it is damaged (one checkpoint
# changed), and the same beside the replay intact: only the intact one holds
# all of the journal.
checkpoint = bytes(range(8))
saved = dict(digest=held_digest, recorded_at=1797478191744, checkpoints=(checkpoint,))
header = replay3(b"", 0, recorded_at=1797478191744)
left = journal(header, [(b"S", held), (b"C", checkpoint), (b"F", struct.pack("<I", 67))])
for case, kept in (("damaged-save", b"\x07" + checkpoint[1:]), ("intact-save", checkpoint)):
    os.makedirs(case)
    write(f"{case}/tallowin-20261217-031951-744.replay", replay3(held, 68, **dict(saved, checkpoints=(kept,))))
    write(f"{case}/tallowin-1797478191744.replay-journal", left)
# Twelve files of 39 MB, most of it checkpoints: whatever their number,
# checking or recovering them takes the memory of one. A playback of 701
# steps: the snapshot, frame 0 and a closing record at frame 700.
idle = b"\x00" + bytes([0, 0, 3, 0, 0, 0, 0, 1, 0, 0, 2, 0]) * 2 + b"\xff" + struct.pack("<I", 700) + b"\x00\x00"
big = replay3(idle, 701, digest=held_digest, interval=1, checkpoints=[bytes(65535)] * 600)
os.makedirs("large")
for n in range(12):
    write(f"large/tallowin-{n:02}.replay", big)
os.makedirs("large-recover")
for n in range(12):
    os.link(f"large/tallowin-{n:02}.replay", f"large-recover/tallowin-{n:02}.replay")
write("large-recover/tallowin-1.replay-journal", journal(header, [(b"S", held), (b"F", struct.pack("<I", 67))]))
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
    help) run_case "$status" "$message" "$file" "$tallowin" --help "${@:2}" ;;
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
2|the stream's CRC-32 is|v3-flipped.replay|verify FILE
2|the stream's CRC-32 is|v3-flipped.replay|play FILE
2|the stream's CRC-32 is|v3-flipped.replay|check FILE
2|the stream runs 68 steps, but the file stores 69|v3-stretched.replay|verify FILE
2|the stream runs 68 steps, but the file stores 69|v3-stretched.replay|diff FILE golden-held-keys.replay
2|the stream runs 66456 steps, but the file stores 920|v3-stretched-pause.replay|verify FILE
2|the stream runs 66456 steps, but the file stores 920|v3-stretched-pause.replay|dump FILE
3|recovered: no end digest and no checkpoint; unchecked|unchecked/recovered.replay|verify FILE
3|2 verified: 1 match, 0 mismatch, 0 bad, 1 unchecked|unchecked|verify FILE
3|"unchecked":1|unchecked|verify --json FILE
0|warning: recorded by another build: engine \x0aFORGED|hostile-fields.replay|verify FILE
0|"seed":0|hostile-fields.replay|--json check FILE
0|parts: \x0aFORGED|hostile-fields.replay|dump FILE
0|replay file of Tallowin|hostile-fields.replay|diff FILE golden-held-keys.replay
2|1 match, 0 mismatch, 1 bad, 0 unchecked|hostile|verify FILE
2|"leftovers":[{"file":"hostile/c\n|hostile|verify --json FILE
2|tallowin: no replay found in empty|empty|verify FILE
2|tallowin: no replay found in journal-only|journal-only|verify FILE
2|korvex-demo recover journal-only (or tallowin --save-replays|journal-only|verify FILE
0|Recovered replay "damaged-save/tallowin-|damaged-save|recover FILE
0|was saved already as "intact-save/tallowin-20261217-031951-744.replay"|intact-save|recover FILE
2|tallowin: the output could not be written|golden-held-keys.replay|verify FILE >&-
2|tallowin: the output could not be written|golden-held-keys.replay|verify --json FILE >&-
2|korvex-demo: the output could not be written|golden-held-keys.replay|dump FILE >&-
2|korvex-demo: the output could not be written|golden-held-keys.replay|--json check FILE >&-
2|tallowin: the output could not be written|golden-held-keys.replay|help >&-
2|tallowin: the output could not be written|golden-held-keys.replay|help >/dev/full
2|korvex-demo: the output could not be written|golden-held-keys.replay|--help >/dev/full
2|--max-steps takes 1 step or more, not "0"|golden-held-keys.replay|verify FILE --max-steps 0
CASES

echo "-- names that forge lines, read off a directory"
# The names hold line feeds, escapes and bytes that are not UTF-8: the table
# above cannot carry them.
hostile_a="$(ls hostile/a*.replay)"
run_case 0 "replay: hostile/a\x0aFORGED" "$hostile_a" "$tallowin" --verify "$hostile_a"
run_case 0 "hostile/a\x0aFORGED" "$hostile_a" "$tool" check "$hostile_a"

echo "-- twelve large files take the memory of one"
# 39 MB each, most of it checkpoints; a verification keeps no file's stream
# or checkpoints once it is done, and recovery reads the fixed part of each
# replay beside the journal, one at a time.
"$python" - "$tallowin" "$tool" "$limit_memory" <<'PY'
import os, resource, subprocess, sys, time
tallowin, tool, sanitized = sys.argv[1], sys.argv[2], sys.argv[3] == "0"
largest = max(os.path.getsize(f"large/{name}") for name in os.listdir("large"))
# Twice the largest file: its bytes and the checkpoints read out of them. A
# sanitized build keeps no freed memory aside here (its quarantine would be
# a quarter of a gigabyte) and has its shadow memory and its runtime too.
bound = 2 * largest + 96 * 2**20 if not sanitized else 3 * largest + 192 * 2**20
env = dict(os.environ, DISPLAY="")
if sanitized:
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=0"
for name, command, expected in (("--verify large", [tallowin, "--verify", "large"], 1),
                                ("recover large-recover", [tool, "recover", "large-recover"], 0)):
    started = time.monotonic()
    with open("err.txt", "wb") as err:
        child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err, env=env)
        _, status, usage = os.wait4(child.pid, 0)
    peak = usage.ru_maxrss * 1024
    print(f"{name}: status {os.waitstatus_to_exitcode(status)}, {time.monotonic() - started:.2f} s, "
          f"peak {peak >> 20} MB for 12 files of {largest >> 20} MB (bound {bound >> 20} MB)")
    if os.waitstatus_to_exitcode(status) != expected or peak > bound:
        sys.exit(f"FAIL: {name}: status {os.waitstatus_to_exitcode(status)}, peak {peak >> 20} MB\n"
                 + open("err.txt", "rb").read().decode("utf-8", "replace"))
PY
[ "$(ls large-recover/*.replay | wc -l)" -eq 13 ] || { echo "FAIL: recover large-recover: $(ls large-recover)"; exit 1; }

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
# Every byte of each golden stream set to a value from a fixed list, the
# next value for the next byte: whatever the file says, --verify answers with
# 0, 1 or 2 (a refusal on one line), in time, within its memory, and never
# aborts. The fuzzers try far more; this runs the real program.
"$python" - "$tallowin" "$limit_memory" "$budget_mb" "$seconds" <<'PY'
import collections, glob, os, resource, subprocess, sys
program, limit_memory, budget_mb, seconds = sys.argv[1], sys.argv[2] == "1", int(sys.argv[3]), int(sys.argv[4])
values = [0x00, 0x02, 0x05, 0x07, 0x7F, 0xFE, 0xFF]
statuses = collections.Counter()
for path in sorted(glob.glob("golden-*.replay")):
    data = bytes(open(path, "rb").read())
    # The stream is the file's tail; its length stands in the 8 bytes before it.
    stream_at = next(at for at in range(33, len(data)) if int.from_bytes(data[at - 8:at], "little") == len(data) - at)
    for i in range(stream_at, len(data)):
        # The list's next value, or the one after where the byte holds it.
        value = values[i % len(values)]
        if data[i] == value:
            value = values[(i + 1) % len(values)]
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
