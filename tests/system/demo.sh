# Shared by the end-to-end scripts that play the demo: sourced after
# common.sh, not run. Keys, screenshots and what they show.
for tool in convert identify import; do
  command -v "$tool" >/dev/null || { echo "needs $tool"; exit 1; }
done

# hold <seconds> <key>...: keeps the keys down for about that long. The
# program polls the keys once per step, so a key must stay down for steps.
# One xdotool does all three: on a busy machine starting a second one to let
# go can take longer than the hold itself.
hold() {
  local seconds="$1"
  shift
  xdotool keydown "$@" sleep "$seconds" keyup "$@"
}

# screenshots: the names of the screenshots in the working directory, in
# number order.
screenshots() {
  ls screenshot*.png 2>/dev/null | sort -V || true
}

# wait_for_frame <window id> [seconds]: waits until the window shows its
# first frame, a lit pixel (10 seconds at most by default). The window is
# mapped before the program draws into it, and a screenshot saved in a step
# before the first frame holds nothing.
wait_for_frame() {
  for _ in $(seq 1 $((${2:-10} * 10))); do
    [ "$(import -window "$1" -format '%[fx:maxima]' info: 2>/dev/null)" = 1 ] && return 0
    sleep 0.1
  done
  return 1
}

# shoot: holds Print Screen until a screenshot appears and sets `shot` to the
# newest one. Every step that sees the key down saves one.
shoot() {
  local before
  before="$(screenshots | wc -l)"
  xdotool keydown Print
  for _ in $(seq 1 50); do
    [ "$(screenshots | wc -l)" -gt "$before" ] && break
    sleep 0.05
  done
  xdotool keyup Print
  # The step in progress may still be writing one more.
  sleep 0.3
  [ "$(screenshots | wc -l)" -gt "$before" ] || fail "Print Screen saved nothing"
  shot="$(screenshots | tail -n 1)"
}

# ball_box <png>: the bounding box of the lit pixels below the overlay, as
# "width height x y" in window pixels.
ball_box() {
  convert "$1" -crop 800x480+0+120 +repage -threshold 50% -format '%@' info: |
    sed -E 's/^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$/\1 \2 \3 \4/' |
    awk '{print $1, $2, $3, $4 + 120}'
}

# overlay_pixels <png>: how many near-white pixels the overlay's corner holds.
overlay_pixels() {
  convert "$1" -crop 600x100+0+0 +repage -colorspace Gray -threshold 90% -format '%[fx:int(mean*w*h+0.5)]' info:
}

# quit <window id>: Escape, then the run (its process id in `pid`, its
# standard error in stderr.txt) must end with status 0.
quit() {
  focus "$1"
  xdotool key Escape
  wait_for_exit "$pid"
  pid=""
  [ "$status" -eq 0 ] || fail "exit status $status after Escape; stderr: $(cat stderr.txt)"
}
