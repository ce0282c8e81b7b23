#!/usr/bin/env bash
# The one entry point for setting up, building and checking the player.
#   bash build.sh run    install what is missing, build optimised, run the player on the bundled game
#   bash build.sh test   install what is missing, build optimised with sanitizers, run every test
#   bash build.sh bench  build optimised and run the benchmarks
#   bash build.sh fuzz   build the libFuzzer targets with clang (QUARN_FUZZ_SECONDS per target, default 30)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$root"
cmd=${1:-}
jobs=${QUARN_JOBS:-$(nproc)}

# ccache keys on paths relative to the checkout, so a fresh clone elsewhere still hits.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-time_macros}

# Runs a step and says how long it took, so a log shows where a run's time went.
timed() { # label, command...
  local label=$1 start=$SECONDS status=0; shift
  "$@" || status=$?
  echo "== $label: $((SECONDS - start)) s"
  return $status
}

configure() { # dir, extra cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
}

case "$cmd" in
  run)
    bash Tools/install-deps.sh
    configure build/release -DCMAKE_BUILD_TYPE=Release -DQUARN_BUILD_TESTS=OFF
    cmake --build build/release -j "$jobs"
    # The build wrote the demo game into build/release/Demo; run it headless and check its log.
    exec bash Tools/run-demo.sh build/release
    ;;
  test)
    timed "install" bash Tools/install-deps.sh
    # One build, optimised as the player ships and with the memory and undefined-behaviour
    # sanitizers on, so the tests meet what only optimisation exposes and what only the sanitizers
    # see in the same run. Benchmarks are smoke-run, fuzz corpora replayed.
    timed "configure" configure build/test -DCMAKE_BUILD_TYPE=Release -DQUARN_SANITIZE=ON
    timed "build" cmake --build build/test -j "$jobs"
    timed "tests" ctest --test-dir build/test -j "$jobs" --output-on-failure --timeout 600
    ;;
  bench)
    bash Tools/install-deps.sh
    # Tests on, whatever an earlier `run` left in the cache: the benchmarks that draw on Mesa use
    # the tests' render harness.
    configure build/release -DCMAKE_BUILD_TYPE=Release -DQUARN_BUILD_TESTS=ON
    cmake --build build/release -j "$jobs"
    # Every benchmark executable, however deep its folder (Bench/Graphics/Transform is two down).
    while IFS= read -r b; do echo "== $b"; "$b" "${@:2}" </dev/null; done \
      < <(find build/release/Bench -type f -name '*Bench' -perm -u+x | sort)
    ;;
  fuzz)
    QUARN_FUZZ=1 bash Tools/install-deps.sh
    # Nothing here runs the tests, so they are not built.
    configure build/fuzz -DCMAKE_BUILD_TYPE=Debug -DQUARN_FUZZ=ON -DQUARN_BUILD_TESTS=OFF \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
    cmake --build build/fuzz -j "$jobs"
    # Every target runs whatever the ones before it found. libFuzzer writes what it finds
    # (crash-*, leak-*, oom-*, timeout-* past QUARN_FUZZ_TIMEOUT seconds, slow-unit-* past 10 s) to
    # findings/<target>/ and its output to logs/<target>.log; both hold this run's alone. Undefined
    # behaviour is a crash in this build. The run fails when any target found anything.
    seconds=${QUARN_FUZZ_SECONDS:-30}
    findings=build/fuzz/findings
    logs=build/fuzz/logs
    rm -rf "$findings" "$logs"
    mkdir -p "$logs"
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
    report=()
    failed=0
    for f in build/fuzz/Fuzz/Fuzz*; do
      [[ -f "$f" && -x "$f" ]] || continue
      name=$(basename "$f")
      mkdir -p "build/fuzz/corpus/$name" "$findings/$name"
      echo "== $name (${seconds} s)"
      start=$SECONDS
      status=0
      # A target's own libFuzzer options, one a line, in Fuzz/options/<target> (the network targets
      # run without length control: their seeds are whole conversations).
      options=()
      [[ -f "Fuzz/options/$name" ]] && mapfile -t options <"Fuzz/options/$name"
      "$f" -max_total_time="$seconds" -timeout="${QUARN_FUZZ_TIMEOUT:-25}" -artifact_prefix="$findings/$name/" \
        "${options[@]}" "build/fuzz/corpus/$name" "Fuzz/corpus/$name" >"$logs/$name.log" 2>&1 </dev/null || status=$?
      found=$(cd "$findings/$name" && ls -A | paste -sd ' ')
      if [[ $status -ne 0 && -z "$found" ]]; then
        found="exit status $status, no input written"
      fi
      if [[ -n "$found" ]]; then
        failed=1
        # What the sanitizer or libFuzzer said, from its first line on.
        awk '/runtime error|ERROR: |deadly signal|timeout after|out-of-memory/ {p = 1} p && n++ < 40' "$logs/$name.log"
        echo "-- $name found: $found (log: $logs/$name.log)"
      fi
      report+=("$(printf '%-26s %4d s  %s' "$name" $((SECONDS - start)) "${found:-nothing}")")
    done
    echo "== Fuzz targets, seconds run and findings (in $findings)"
    printf '%s\n' "${report[@]}"
    exit $failed
    ;;
  *)
    sed -n '2,7p' "$0"; exit 2 ;;
esac
