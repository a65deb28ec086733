#!/usr/bin/env bash
# Sixty seconds of window play under a virtual X server (Xvfb), measured by
# kovra-host itself: frames per second, audio-queue underruns, the queue's
# depth when a frame begins, and the time the window path (texture upload,
# scaling, presenting, events, audio queue) adds to a frame.
#
# Usage: bench/window/window_play.sh [BUILD_DIR] [SECONDS]
#   BUILD_DIR  a finished build (default build/release, else build)
#   SECONDS    length of each run (default 60)
#
# Three runs: sound through SDL's disk audio driver (the only audio device
# a machine without a sound card has; it takes samples at the device's
# pace), the same at scale 1, and no audio device (the clock paces).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-}"
if [ -z "$build" ]; then
  if [ -x "$root/build/release/bin/kovra-host" ]; then build="$root/build/release"; else build="$root/build"; fi
fi
seconds="${2:-60}"
frames=$((seconds * 60))
work="$(mktemp -d /tmp/discara-window-bench-XXXXXX)"
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "window_play: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -1 "$work/display")"
unset WAYLAND_DISPLAY

"$build/bin/mkdisc" "$work/disc.cue" "audio:$((seconds + 10)):sine:440" >/dev/null
run() {
  local label="$1"; shift
  echo "== $label" >&2
  env "$@" "$build/bin/kovra-host" --window --frames "$frames" ${scale:+--scale "$scale"} \
    --drive "0=$work/disc.cue" "$build/lib/discara.so" cdrom://drive0.cue 2>&1 | grep '^window:' >&2
}
scale="" run "scale 3, disk audio" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
scale=1 run "scale 1, disk audio" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
scale="" run "scale 3, no audio device" SDL_AUDIODRIVER=none
