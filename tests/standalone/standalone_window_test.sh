#!/usr/bin/env bash
# usage: standalone_window_test.sh STANDALONE WORK_DIR
#
# Runs STANDALONE under a virtual X display, waits until its window shows up on the screen,
# keeps the capture as WORK_DIR/capture.png and asks the program to quit with SIGINT (the toolkit
# quits its application cleanly on it). Fails when no window appears, when the capture is blank,
# or when the program does not end by itself with exit code 0.
set -euo pipefail

app=$1
work=$2

if [ -z "${FERROWIND_INSIDE_DISPLAY:-}" ]; then
  rm -rf "$work"
  mkdir -p "$work/home"
  # A home of its own, so that the Standalone's settings file lands here.
  FERROWIND_INSIDE_DISPLAY=1 HOME="$work/home" \
    exec /usr/bin/xvfb-run -a -s "-screen 0 800x600x24" bash "$0" "$app" "$work"
fi

import=/usr/bin/import
convert=/usr/bin/convert

"$app" > "$work/standalone.log" 2>&1 &
pid=$!

# Alive and not merely waiting to be reaped.
running() {
  kill -0 "$pid" 2> /dev/null && ! grep -q '^[0-9]* (.*) Z' "/proc/$pid/stat" 2> /dev/null
}

colours_on_screen() {
  "$import" -window root "$work/capture.png" 2> /dev/null || { echo 0; return; }
  "$convert" "$work/capture.png" -format %k info:
}

# The empty screen of the virtual display has one colour; the window brings its background,
# knobs and switches, many hundreds.
shown=0
for _ in $(seq 1 120); do
  if ! running; then
    echo "the Standalone ended before showing its window"; cat "$work/standalone.log"; exit 1
  fi
  colours=$(colours_on_screen)
  if [ "$colours" -gt 64 ]; then shown=1; break; fi
  sleep 0.25
done

if [ "$shown" -ne 1 ]; then
  echo "no window on the screen after 30 s (last capture has $colours colours)"
  kill -KILL "$pid" 2> /dev/null || true
  exit 1
fi

# Let the window finish its first paints, then keep the picture that is checked.
sleep 1
colours=$(colours_on_screen)
echo "capture: $work/capture.png, $colours colours"
if [ "$colours" -le 64 ]; then echo "the capture is blank"; kill -KILL "$pid"; exit 1; fi

kill -INT "$pid"
for _ in $(seq 1 100); do
  running || break
  sleep 0.1
done

if running; then
  echo "the Standalone did not quit within 10 s of SIGINT"; kill -KILL "$pid"; exit 1
fi

status=0
wait "$pid" || status=$?
echo "the Standalone quit with exit code $status"
exit "$status"
