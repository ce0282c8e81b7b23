#!/usr/bin/env bash
# Runs the bundled demo game headless, twice, and checks from its log that it played through:
# Tools/run-demo.sh <build folder> (default build/release).
#
# The player runs in batch mode (no window, the null graphics device) with its log in the data
# folder's "output_log.txt". It starts the scripting runtime from the data folder ("Mono/mono.so")
# and loads the engine's and the game's script assemblies from "Managed"; none may fail. The
# game's scripts (Tools/DemoGame/Scripts) then play on their own: the director lets pigeons loose
# that fly about, rings a clock from a coroutine, counts the visits in the player preferences,
# walks into the second level and quits after a fixed number of frames; each step leaves a
# "Demo: ..." line. The preferences live in a folder of this run's own (XDG_CONFIG_HOME), so the
# first run must count visit 1 and the second visit 2: written by one run, read by the next.
# A game that has not quit on its own after QUARN_DEMO_TIMEOUT seconds (default 120) gets SIGTERM
# (and SIGKILL 10 s later, when it is stuck in a frame) and fails.
set -euo pipefail
build=${1:-build/release}
game="$build/Demo"
player="$game/QuarnPlayer"
log="$game/QuarnPlayer_Data/output_log.txt"
timeout_seconds=${QUARN_DEMO_TIMEOUT:-120}

if [[ ! -x "$player" || ! -f "$game/QuarnPlayer_Data/mainData" ]]; then
  echo "run-demo: no demo game in $game (build the tree first)" >&2
  exit 1
fi

config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT

# Runs the game once until it quits itself; fails (1) when it had to be stopped or the log lacks
# a line that proves a step of the game.
run_once() {
  local visit=$1
  rm -f "$log"
  XDG_CONFIG_HOME="$config" "$player" -batchmode &
  local pid=$!
  local tick
  for ((tick = 0; tick < timeout_seconds * 10; tick++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  local stopped=0
  if kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid"
    stopped=1
    # A player stuck inside a frame never gets to act on the signal.
    for ((tick = 0; tick < 100; tick++)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
      echo "run-demo: the player did not act on SIGTERM either; killing it" >&2
      kill -KILL "$pid"
    fi
  fi
  local status=0
  wait "$pid" || status=$?

  echo "---- $log (run $visit)"
  cat "$log" 2>/dev/null || echo "(no log)"
  echo "----"

  local failed=0
  if [[ $stopped -ne 0 ]]; then
    echo "run-demo: the game did not quit on its own within ${timeout_seconds} s" >&2
    failed=1
  fi
  if [[ $status -ne 0 ]]; then
    echo "run-demo: the player exited with code $status" >&2
    failed=1
  fi
  local line
  for line in "Mono path[0] = '" "Started the engine for" "Loaded the first level" "Running in batch mode" \
    "Demo: the director wakes in level 0" \
    "Demo: visit $visit to the courtyard (kept in the player preferences)" \
    "Demo: 3 pigeons flutter round the fountain" \
    "Demo: the clock chimes 1" "Demo: the clock chimes 2" "Demo: the clock chimes 3" \
    "Demo: pigeon 0 flew to (" "Demo: pigeon 2 flew to (" "Demo: the fountain's jets stand " \
    "Demo: walking to the garden after " \
    "Demo: arrived in level 1: the hedge stands at (-2.00, 0.00, 4.00), the pigeons stayed behind" \
    "Demo: leaving after 150 frames" "Demo: goodbye" \
    "Quit requested by a script after " "Player shut down"; do
    if ! grep -qF -- "$line" "$log" 2>/dev/null; then
      echo "run-demo: the log lacks \"$line\"" >&2
      failed=1
    fi
  done
  if grep -q "Loading script assembly" "$log" 2>/dev/null; then
    echo "run-demo: a script assembly failed to load" >&2
    failed=1
  fi
  if grep -qE "Exception|does not match the file name|script on this Behaviour is missing" "$log" 2>/dev/null; then
    echo "run-demo: a script failed" >&2
    failed=1
  fi
  return $failed
}

failed=0
run_once 1 || failed=1
run_once 2 || failed=1
if [[ $failed -ne 0 ]]; then
  exit 1
fi
frames=$(sed -n 's/^Quit requested by a script after \([0-9]*\) frames$/\1/p' "$log" 2>/dev/null | head -n 1)
echo "run-demo: the demo game started its scripting runtime, played its courtyard (pigeons, the fountain," \
  "a coroutine's chimes, a visit counted in the player preferences), walked into its second level and" \
  "quit itself after ${frames:-?} frames with exit code 0, twice"
