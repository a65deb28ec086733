#!/usr/bin/env bash
# The window while the drive is slow: a disc with one unreadable sector
# two seconds in (the drive answers MEDIUM ERROR to every attempt, and the
# transport tries eleven times, a second apart), played in a window under
# a virtual X server (Xvfb) for SECONDS, then Escape pressed during the
# retries. Prints the longest time the window went without handling its
# events (kovra-host measures it) and the time from Escape to exit.
#
# Usage: bench/window/window_stall.sh [BUILD_DIR] [SECONDS]
#   BUILD_DIR  a finished build (default build/release, else build)
#   SECONDS    how long to play before Escape (default 60)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-}"
if [ -z "$build" ]; then
  if [ -x "$root/build/release/bin/kovra-host" ]; then build="$root/build/release"; else build="$root/build"; fi
fi
seconds="${2:-60}"
work="$(mktemp -d /tmp/discara-window-stall-XXXXXX)"
xvfb_pid=""
host_pid=""
cleanup() {
  [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=virtual_display.sh
. "$(dirname "$0")/virtual_display.sh"
start_virtual_display "$work" window_stall

"$build/bin/mkdisc" "$work/disc.cue" audio:4:sine:440 audio:4:sine:554.37 >/dev/null
bad_reads() { grep -c 'check 03/11/00' "$work/drive.log" 2>/dev/null || true; }

echo "== ${seconds} s in a window, one unreadable sector 2 s into the disc" >&2
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null VDRIVE_FAULTS="B9@150:03/11/00" VDRIVE_LOG="$work/drive.log" \
  "$build/bin/kovra-host" --window --drive "0=$work/disc.cue" "$build/lib/discara.so" \
  cdrom://drive0.cue >/dev/null 2>"$work/host.err" &
host_pid=$!
window=""
for _ in $(seq 100); do
  window="$(xdotool search --onlyvisible --name Discara 2>/dev/null | head -1 || true)"
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "window_stall: no window appeared" >&2; cat "$work/host.err" >&2; exit 1; }
xdotool windowfocus --sync "$window"
sleep "$seconds"

# Escape half a second into a round of retries: after a stretch of play
# (no failed read for two seconds), at the first failed read.
seen="$(bad_reads)"
quiet=0
while [ $quiet -lt 40 ]; do
  sleep 0.05
  now="$(bad_reads)"
  if [ "$now" = "$seen" ]; then quiet=$((quiet + 1)); else seen="$now"; quiet=0; fi
done
for _ in $(seq 600); do [ "$(bad_reads)" -gt "$seen" ] && break; sleep 0.05; done
sleep 0.5
start=$(date +%s%N)
xdotool key Escape
status=0
wait "$host_pid" || status=$?
host_pid=""
end=$(date +%s%N)
grep '^window:' "$work/host.err" >&2 || true
gap="$(sed -n 's/.*events handled at most \([0-9.]*\) ms apart.*/\1/p' "$work/host.err")"
echo "longest time without handling events: ${gap:-?} ms (goal: under 50 ms)"
echo "Escape to exit during the retries: $(((end - start) / 1000000)) ms, exit status $status (goal: under 100 ms)"
