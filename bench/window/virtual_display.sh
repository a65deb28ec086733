# Sourced by the window benchmarks: a virtual X server (Xvfb) of their own,
# on a display number it picks among the free ones. start_virtual_display
# WORK_DIR NAME starts it, sets xvfb_pid (for the caller's cleanup) and
# exports DISPLAY, and keeps the virtual drive's state in WORK_DIR.
start_virtual_display() {
  local work="$1" name="$2"
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { echo "$name: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(head -1 "$work/display")"
  unset WAYLAND_DISPLAY
  export XDG_RUNTIME_DIR="$work"
}
