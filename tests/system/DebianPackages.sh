#!/usr/bin/env bash
# The Debian packages as a user gets them: made with cpack from a built tree,
# installed with apt-get (which must find every dependency they declare), then
# used from their installed paths: a game built against the installed CMake
# package, korvex-demo on a recorded stream, tallowin --verify on a replay,
# skerrow's usage and its refusal without a display, and the three manual
# pages, which must render without a warning. The packages, and
# whatever their installation pulled in, are removed again on any exit.
# Installs into /usr (as root, or with sudo), on a machine where korvex-dev,
# tallowin and skerrow are not installed otherwise. .ci/run runs it after the test suite.
# Usage: DebianPackages.sh <a built, unsanitized build tree of this project>
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/../../scripts/lib.sh"
build_dir="$(realpath "$1")"
data="$KORVEX_ROOT/tests/data"
packages=(korvex-dev tallowin skerrow)

fail() {
  echo -e "FAIL: $*" >&2
  exit 1
}

# dpkg-dev and file: cpack names the programs' libraries with dpkg-shlibdeps.
korvex_install dpkg-dev file man-db groff-base

for package in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
    fail "$package is installed already; this test would replace and then remove it"
  fi
done

work="$(mktemp -d)"
pulled_in=()
installed=""
# apt-get waits this long for another installation on the machine to finish.
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -q -y -o DPkg::Lock::Timeout=600)
cleanup() {
  local status=$?
  if [ -n "$installed" ]; then
    echo "-- removing ${packages[*]} ${pulled_in[*]}"
    "${apt[@]}" purge "${packages[@]}" "${pulled_in[@]}" >"$work/purge.txt" 2>&1 ||
      { cat "$work/purge.txt" >&2; status=1; }
    for package in "${packages[@]}"; do
      if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
        echo "FAIL: $package is still installed" >&2
        status=1
      fi
    done
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

echo "-- cpack"
(cd "$work" && cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/packages" >cpack.txt 2>&1) ||
  fail "cpack failed:\n$(cat "$work/cpack.txt")"
engine_deb="$(ls "$work"/packages/korvex-dev_*.deb)"
demo_deb="$(ls "$work"/packages/tallowin_*.deb)"
game_deb="$(ls "$work"/packages/skerrow_*.deb)"
for deb in "$engine_deb" "$demo_deb" "$game_deb"; do
  echo "$(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"
done

# contains <deb> <path>...: the package holds each path.
contains() {
  local deb="$1" listing path
  shift
  listing="$(dpkg-deb -c "$deb" | awk '{print $6}')"
  for path in "$@"; do
    grep -qxF "./$path" <<<"$listing" || fail "$(basename "$deb") lacks /$path:\n$listing"
  done
}
contains "$engine_deb" usr/include/Korvex/Engine.hpp usr/include/Korvex/Logging.hpp \
  usr/lib/libkorvex.a usr/lib/cmake/Korvex/KorvexConfig.cmake usr/lib/cmake/Korvex/KorvexTargets.cmake \
  usr/bin/korvex-demo usr/share/man/man1/korvex-demo.1
contains "$demo_deb" usr/games/tallowin usr/share/man/man6/tallowin.6
contains "$game_deb" usr/games/skerrow usr/share/man/man6/skerrow.6
# requires <deb> <package>...: the package's Depends names each.
requires() {
  local deb="$1" depends package
  shift
  depends="$(dpkg-deb -f "$deb" Depends)"
  for package in "$@"; do
    grep -qE "(^|, )$package( |,|$)" <<<"$depends" || fail "$(basename "$deb") does not depend on $package: $depends"
  done
}
requires "$engine_deb" libsfml-dev libboost-filesystem-dev libeasyloggingpp-dev libsdl2-dev libfontconfig-dev \
  libx11-dev pkg-config
requires "$demo_deb" fonts-liberation 'libsfml-graphics[0-9.]*' 'libsdl2-[0-9.-]*' 'libfontconfig[0-9]*' \
  'libboost-filesystem[0-9.]*'
requires "$game_deb" fonts-liberation 'libsfml-graphics[0-9.]*' 'libsdl2-[0-9.-]*' 'libfontconfig[0-9]*' \
  'libboost-filesystem[0-9.]*'

echo "-- apt-get install"
# What the installation brings besides the packages themselves goes again
# with them; what was there before stays.
mapfile -t pulled_in < <("${apt[@]}" -s install "$engine_deb" "$demo_deb" "$game_deb" 2>/dev/null |
  awk '$1 == "Inst" {print $2}' | grep -vxE 'korvex-dev|tallowin|skerrow' || true)
installed=yes
"${apt[@]}" install "$engine_deb" "$demo_deb" "$game_deb" >"$work/install.txt" 2>&1 ||
  fail "apt-get install failed:\n$(cat "$work/install.txt")"
echo "installed; pulled in: ${pulled_in[*]:-nothing}"

echo "-- a game built against the installed CMake package"
cmake -S "$KORVEX_ROOT/tests/consumer" -B "$work/consumer" -DCMAKE_BUILD_TYPE=Release >"$work/consumer.txt" 2>&1 ||
  fail "configuring the consumer failed:\n$(cat "$work/consumer.txt")"
found="$(grep '^Korvex_DIR:' "$work/consumer/CMakeCache.txt" | cut -d= -f2)"
[ "$found" = /usr/lib/cmake/Korvex ] || fail "the consumer found Korvex in '$found', not in the package"
cmake --build "$work/consumer" -j "$(nproc)" >>"$work/consumer.txt" 2>&1 ||
  fail "building the consumer failed:\n$(cat "$work/consumer.txt")"
"$work/consumer/consumer" || fail "the consumer failed"

echo "-- korvex-demo, installed"
[ "$(command -v korvex-demo)" = /usr/bin/korvex-demo ] || fail "korvex-demo is not /usr/bin/korvex-demo on the PATH"
/usr/bin/korvex-demo check "$data/held-keys.demo" >"$work/check.txt" || fail "korvex-demo check: $(cat "$work/check.txt")"
grep -qx "complete: the stream ends on a record boundary" "$work/check.txt" || fail "korvex-demo check: $(cat "$work/check.txt")"
status=0
/usr/bin/korvex-demo diff "$data/held-keys.demo" "$data/long-pause.demo" >/dev/null || status=$?
[ "$status" -eq 1 ] || fail "korvex-demo diff of two different streams: status $status, expected 1"

echo "-- tallowin --verify, installed, on a golden stream made into a replay file"
# The file layout is engine/src/replay/format/ReplayFile.md's; the digest is where the
# golden list says the stream leaves the ball, as the bits of two floats.
# le <bytes> <number>: the number as little-endian bytes, in escapes for %b.
le() {
  local i out=""
  for ((i = 0; i < $1; i++)); do out+="\\x$(printf %02x $((($2 >> (8 * i)) & 255)))"; done
  echo "$out"
}
golden="$(grep '^held-keys.demo:' "$data/golden-replays.txt")"
[[ "$golden" =~ \[([0-9a-f]{8})\ ([0-9a-f]{8})\] ]] || fail "no ball bits in: $golden"
x_bits=$((16#${BASH_REMATCH[1]}))
y_bits=$((16#${BASH_REMATCH[2]}))
stream_size="$(stat -c %s "$data/held-keys.demo")"
replay="$work/held-keys.replay"
{
  printf 'KVXRPLAY'
  printf '%b' "$(le 2 1)$(le 4 60)$(le 1 8)"
  printf 'Tallowin'
  printf '%b' "$(le 2 8)$(le 4 "$x_bits")$(le 4 "$y_bits")$(le 8 "$stream_size")"
  cat "$data/held-keys.demo"
} >"$replay"
status=0
env -u DISPLAY /usr/games/tallowin --verify "$replay" >"$work/verify.txt" 2>&1 || status=$?
cat "$work/verify.txt"
[ "$status" -eq 0 ] || fail "tallowin --verify: status $status"
grep -q "matches" "$work/verify.txt" || fail "tallowin --verify does not say it matches"
steps="$(sed -E 's/^[^:]+: ([0-9]+) steps.*/\1/' <<<"$golden")"
grep -qx "steps: $steps" "$work/verify.txt" || fail "the golden list says $steps steps"

echo "-- skerrow, installed"
/usr/games/skerrow --help >"$work/skerrow-help.txt" || fail "skerrow --help: status $?"
grep -q -- "--swarm N" "$work/skerrow-help.txt" || fail "skerrow --help does not tell of --swarm:\n$(cat "$work/skerrow-help.txt")"
status=0
env -u DISPLAY /usr/games/skerrow >/dev/null 2>"$work/skerrow-nodisplay.txt" || status=$?
[ "$status" -eq 1 ] || fail "skerrow without a display: status $status, expected 1"
grep -q "no X display is set" "$work/skerrow-nodisplay.txt" || fail "skerrow without a display says: $(cat "$work/skerrow-nodisplay.txt")"

echo "-- the manual pages"
for page in korvex-demo tallowin skerrow; do
  file="$(man -w "$page" 2>/dev/null)" ||
    fail "man does not find $page$(grep -hs 'path-exclude.*/usr/share/man' /etc/dpkg/dpkg.cfg.d/* |
      sed 's/^/; dpkg is told to leave manual pages out: /')"
  case "$file" in /usr/share/man/*) ;; *) fail "man finds $page at $file, not the package's" ;; esac
  warnings="$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null)"
  [ -z "$warnings" ] || fail "man $page warns:\n$warnings"
  text="$(LC_ALL=C.UTF-8 MANWIDTH=80 man "$page" 2>/dev/null)"
  for heading in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" EXAMPLES; do
    grep -qx "$heading" <<<"$text" || fail "man $page has no $heading section"
  done
  echo "man $page: $(wc -l <<<"$text") lines"
done

echo "PASS"
