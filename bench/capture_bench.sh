#!/usr/bin/env bash
# CPU of ffmpeg while it records the screen as the app's screen recorder runs it (same
# arguments, video only: no sound server here), on a 1920x1080 virtual screen:
#   bench/capture_bench.sh [seconds]
# Once on an idle screen, once with a video playing. The share of one core comes from the
# process's user and system ticks in /proc/<pid>/stat. Goal: idle under 15 %. Figures go to
# bench/README.md.
set -euo pipefail
seconds=${1:-30}
work=$(mktemp -d)
trap 'kill $player $screen 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
player=
display=:$((90 + RANDOM % 400))
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp &
screen=$!
until DISPLAY=$display xdpyinfo >/dev/null 2>&1; do sleep 0.1; done
ticks=$(getconf CLK_TCK)

record() {
  local out=$work/$1.mp4
  DISPLAY=$display ffmpeg -hide_banner -loglevel error -f x11grab -framerate 30 -i "$display" -an \
    -vf mpdecimate -fps_mode vfr -c:v libx265 -preset fast -crf 28 -pix_fmt yuv420p \
    -movflags +faststart -n "$out" < /dev/null 2> "$work/$1.log" &
  local pid=$!
  sleep 2
  local start
  start=$(awk '{print $14 + $15}' /proc/$pid/stat)
  sleep "$seconds"
  local end
  end=$(awk '{print $14 + $15}' /proc/$pid/stat)
  kill -INT $pid
  wait $pid || true
  awk -v a="$start" -v b="$end" -v t="$ticks" -v s="$seconds" -v name="$1" \
    'BEGIN { printf "%s: %.1f %% of one core\n", name, 100 * (b - a) / t / s }'
}

record idle
ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc2=size=1280x720:rate=30 -t 120 \
  -c:v libx264 -preset ultrafast "$work/clip.mp4"
DISPLAY=$display ffplay -loglevel error -loop 0 -an "$work/clip.mp4" &
player=$!
sleep 2
record video
