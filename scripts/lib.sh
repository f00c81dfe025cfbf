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

# korvex_ensure_display: starts Xvfb when no display is set; it is stopped
# when the calling script exits.
korvex_ensure_display() {
  [ -n "${DISPLAY:-}" ] && return 0
  local number
  for number in $(seq 90 120); do
    [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ] || break
  done
  # -noreset: without it the server resets whenever its last client leaves
  # and refuses new connections meanwhile.
  Xvfb ":$number" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  KORVEX_XVFB_PID=$!
  trap 'kill "$KORVEX_XVFB_PID" 2>/dev/null || true' EXIT
  export DISPLAY=":$number"
  local tries
  for tries in $(seq 1 50); do
    xdpyinfo >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "Xvfb did not start on $DISPLAY" >&2
  return 1
}
