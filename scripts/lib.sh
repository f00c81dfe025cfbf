# Shared by the scripts in this folder: sourced, not run.

KORVEX_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# What building, the demo and the tests need from Debian. xfonts-base: the
# error notice draws its text with the X server's core fonts, which a bare
# Xvfb lacks; without them the notice cannot open.
KORVEX_PACKAGES=(
  cmake g++ make pkg-config
  libsfml-dev libboost-dev libboost-filesystem-dev libboost-system-dev libboost-program-options-dev
  nlohmann-json3-dev libeasyloggingpp-dev
  libsdl2-dev libfontconfig-dev libx11-dev libxrandr-dev fonts-liberation
  googletest libgtest-dev libbenchmark-dev
  xvfb xfonts-base xdotool x11-utils imagemagick valgrind strace python3
)

# A sanitized build's leak check at exit: the sanitizer runtime of LLVM 14
# takes a dynamic TLS block that happens to start 16 bytes into a page for the
# header older glibc put there, reads the words before it as that block's
# bounds, and its tracer crashes (one window test in four, on Mesa's threads).
# Its scan of the threads' TLS does not need the interception. First, so that
# a caller's own ASAN_OPTIONS still win.
export ASAN_OPTIONS="intercept_tls_get_addr=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"

# korvex_install <package>...: installs what of the list is missing.
korvex_install() {
  local missing=()
  local package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0

  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# korvex_build <build-dir> <build-type> [cmake args...]
korvex_build() {
  local dir="$1" type="$2"
  shift 2
  cmake -S "$KORVEX_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE="$type" "$@"
  cmake --build "$dir" -j "$(nproc)"
}

# korvex_start_xvfb: starts an X server on the first free display number and
# sets KORVEX_XVFB_NUMBER to it; every server started so is stopped when the
# calling script exits.
KORVEX_XVFB_PIDS=()
korvex_start_xvfb() {
  local number
  for number in $(seq 90 160); do
    [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ] || break
  done
  # -noreset: without it the server resets whenever its last client leaves
  # and refuses new connections meanwhile.
  Xvfb ":$number" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  KORVEX_XVFB_PIDS+=($!)
  trap 'kill "${KORVEX_XVFB_PIDS[@]}" 2>/dev/null || true' EXIT
  local tries
  for tries in $(seq 1 50); do
    if DISPLAY=":$number" xdpyinfo >/dev/null 2>&1; then
      KORVEX_XVFB_NUMBER="$number"
      return 0
    fi
    sleep 0.1
  done
  echo "Xvfb did not start on :$number" >&2
  return 1
}

# korvex_ensure_display: starts Xvfb when no display is set.
korvex_ensure_display() {
  [ -n "${DISPLAY:-}" ] && return 0
  korvex_start_xvfb
  export DISPLAY=":$KORVEX_XVFB_NUMBER"
}

# korvex_lend_displays <count> <file>: starts <count> X servers and writes the
# CTest resource file that lends them to the tests, one each ("displays").
korvex_lend_displays() {
  local count="$1" file="$2" ids=()
  local i
  for i in $(seq 1 "$count"); do
    korvex_start_xvfb
    ids+=("{\"id\": \"$KORVEX_XVFB_NUMBER\"}")
  done
  local IFS=,
  printf '{"version": {"major": 1, "minor": 0}, "local": [{"displays": [%s]}]}\n' "${ids[*]}" >"$file"
}
