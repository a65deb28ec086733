#!/usr/bin/env bash
# The window mode's cost: SECONDS of real-time play under a virtual X server
# (Xvfb), a tone disc in the virtual drive, for each way of drawing the
# window (the window surface; the GPU renderer, which under Xvfb is Mesa's
# software llvmpipe) at scale 3 and 1, with SDL's disk audio driver as the
# sound device, and mpv showing its window while it plays the same audio as
# a WAV file, in the same run. For each: CPU per second of audio (kovra-host
# or mpv, and the X server's share), peak memory, and for kovra-host the
# frame rate, the pictures sent to the display and the longest time the
# window went without handling its events (its own figures). Then the frame
# rate with SDL's dummy audio driver and without a sound device.
#
# Usage: bench/window/window_play.sh [BUILD_DIR] [SECONDS]
#   BUILD_DIR  a finished build (default build/release, else build)
#   SECONDS    length of each run (default 60)
#
# mpv is installed for the comparison when it is missing (it is not part
# of scripts/setup: nothing else needs it).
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

if ! command -v mpv >/dev/null; then
  echo "window_play: installing mpv for the comparison" >&2
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends mpv >"$work/apt.log" 2>&1 ||
    { echo "window_play: mpv could not be installed; the comparison is left out" >&2; cat "$work/apt.log" >&2; }
fi

# shellcheck source=virtual_display.sh
. "$(dirname "$0")/virtual_display.sh"
start_virtual_display "$work" window_play

"$build/bin/mkdisc" "$work/disc.cue" "audio:$((seconds + 10)):sine:440" >/dev/null
ticks="$(getconf CLK_TCK)"
xserver_cpu() { awk '{print $14 + $15}' "/proc/$xvfb_pid/stat"; }

# One run of a program under /usr/bin/time: its CPU per second of audio,
# the X server's, and its peak memory.
measure() {
  local label="$1"; shift
  local before after
  before="$(xserver_cpu)"
  /usr/bin/time -f "%U %S %M" -o "$work/time" "$@" >/dev/null 2>"$work/err" || true
  after="$(xserver_cpu)"
  read -r user sys peak <"$work/time"
  awk -v l="$label" -v u="$user" -v s="$sys" -v x="$((after - before))" -v t="$ticks" -v p="$peak" \
    -v secs="$seconds" 'BEGIN {
      own = 100 * (u + s) / secs; server = 100 * x / t / secs
      printf "%-34s CPU %5.2f%% of a core (+%.2f%% in the X server, %.2f%% in all), peak RSS %5.1f MB\n",
        l, own, server, own + server, p / 1024 }'
  sed -n 's/^window: \(.*\)$/    \1/p' "$work/err"
}

for renderer in surface gpu; do
  for scale in 3 1; do
    measure "kovra-host, $renderer, scale $scale" env SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null \
      "$build/bin/kovra-host" --window --renderer "$renderer" --scale "$scale" --frames "$frames" \
      --drive "0=$work/disc.cue" "$build/lib/discara.so" cdrom://drive0.cue
  done
done

if command -v mpv >/dev/null; then
  "$build/bin/kovra-host" --quiet --frames "$frames" --drive "0=$work/disc.cue" --wav "$work/disc.wav" \
    "$build/lib/discara.so" cdrom://drive0.cue >/dev/null 2>&1
  measure "mpv --force-window, the same WAV" mpv --no-config --really-quiet --force-window=yes --ao=null \
    --geometry=960x720 --length="$seconds" "$work/disc.wav"
fi

for driver in dummy none; do
  echo "== frame rate, SDL_AUDIODRIVER=$driver" >&2
  SDL_AUDIODRIVER="$driver" "$build/bin/kovra-host" --window --frames "$frames" --drive "0=$work/disc.cue" \
    "$build/lib/discara.so" cdrom://drive0.cue 2>&1 >/dev/null | sed -n 's/^window: \([^;]*\);.*/    \1/p'
done
