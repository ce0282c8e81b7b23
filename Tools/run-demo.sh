#!/usr/bin/env bash
# Runs the bundled demo game headless and checks that it started, loaded its first level and quit
# cleanly: Tools/run-demo.sh <build folder> (default build/release).
#
# The player runs in batch mode (no window, the null graphics device) with its log in the data
# folder's "output_log.txt". It starts the scripting runtime from the data folder ("Mono/mono.so")
# and loads the engine's and the game's script assemblies from "Managed"; none may fail. Once the
# log shows the first level loaded, the game runs for
# QUARN_DEMO_SECONDS seconds (default 2) of frames; then it gets SIGTERM, which is how batch
# mode is told to quit, and must exit with code 0 after shutting down in order.
set -euo pipefail
build=${1:-build/release}
game="$build/Demo"
player="$game/QuarnPlayer"
log="$game/QuarnPlayer_Data/output_log.txt"
run_seconds=${QUARN_DEMO_SECONDS:-2}

if [[ ! -x "$player" || ! -f "$game/QuarnPlayer_Data/mainData" ]]; then
  echo "run-demo: no demo game in $game (build the tree first)" >&2
  exit 1
fi

rm -f "$log"
"$player" -batchmode &
pid=$!

# Start-up: wait for the level (at most 60 s), or for the player to end on its own.
for ((tick = 0; tick < 600; tick++)); do
  grep -q "Loaded the first level" "$log" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  sleep "$run_seconds"
  kill -TERM "$pid"
fi
status=0
wait "$pid" || status=$?

echo "---- $log"
cat "$log" 2>/dev/null || echo "(no log)"
echo "----"

failed=0
if [[ $status -ne 0 ]]; then
  echo "run-demo: the player exited with code $status" >&2
  failed=1
fi
for line in "Mono path[0] = '" "Started the engine for" "Loaded the first level" "Running in batch mode" \
  "Quit requested by a termination signal" "Player shut down"; do
  if ! grep -qF -- "$line" "$log" 2>/dev/null; then
    echo "run-demo: the log lacks \"$line\"" >&2
    failed=1
  fi
done
if grep -q "Loading script assembly" "$log" 2>/dev/null; then
  echo "run-demo: a script assembly failed to load" >&2
  failed=1
fi
frames=$(sed -n 's/^Quit requested by a termination signal after \([0-9]*\) frames$/\1/p' "$log" 2>/dev/null | head -n 1)
if [[ -z "$frames" || "$frames" -lt 1 ]]; then
  echo "run-demo: no frame ran before the quit" >&2
  failed=1
fi
if [[ $failed -ne 0 ]]; then
  exit 1
fi
echo "run-demo: the demo game started its scripting runtime, loaded its first level, ran $frames frames in ${run_seconds} s and quit on SIGTERM (exit code 0)"
