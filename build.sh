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
    bash Tools/install-deps.sh
    # One build, optimised as the player ships and with the memory and undefined-behaviour
    # sanitizers on, so the tests meet what only optimisation exposes and what only the sanitizers
    # see in the same run. Benchmarks are smoke-run, fuzz corpora replayed.
    configure build/test -DCMAKE_BUILD_TYPE=Release -DQUARN_SANITIZE=ON
    cmake --build build/test -j "$jobs"
    ctest --test-dir build/test -j "$jobs" --output-on-failure --timeout 600
    ;;
  bench)
    bash Tools/install-deps.sh
    configure build/release -DCMAKE_BUILD_TYPE=Release
    cmake --build build/release -j "$jobs"
    # Every benchmark executable, however deep its folder (Bench/Graphics/Transform is two down).
    while IFS= read -r b; do echo "== $b"; "$b" "${@:2}" </dev/null; done \
      < <(find build/release/Bench -type f -name '*Bench' -perm -u+x | sort)
    ;;
  fuzz)
    QUARN_FUZZ=1 bash Tools/install-deps.sh
    configure build/fuzz -DCMAKE_BUILD_TYPE=Debug -DQUARN_FUZZ=ON \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
    cmake --build build/fuzz -j "$jobs"
    for f in build/fuzz/Fuzz/Fuzz*; do
      [[ -x "$f" ]] || continue
      name=$(basename "$f")
      mkdir -p "build/fuzz/corpus/$name"
      "$f" -max_total_time="${QUARN_FUZZ_SECONDS:-30}" "build/fuzz/corpus/$name" "Fuzz/corpus/$name"
    done
    ;;
  *)
    sed -n '2,7p' "$0"; exit 2 ;;
esac
