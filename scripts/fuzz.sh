#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one for a bounded time,
# starting from the golden files. Fails when a target finds a crash.
# usage: scripts/fuzz.sh [seconds per target, default 30]
set -euo pipefail

seconds=${1:-30}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KVR_FUZZ_BUILD:-$root/build-fuzz}
jobs=${KVR_JOBS:-2}

mkdir -p "$build"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DKVR_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log"; exit 1; }
cmake --build "$build" --target fuzz_kvr fuzz_kpa fuzz_template fuzz_fwx -j"$jobs"

# target name -> suffix of its seed files under tests/data
declare -A suffix=([kvr]=kvr [kpa]=kpa [template]=tp [fwx]=fwx)
status=0
for target in kvr kpa template fwx; do
  seeds=$build/fuzz/seeds/$target
  corpus=$build/fuzz/corpus/$target
  artifacts=$build/fuzz/artifacts
  mkdir -p "$seeds" "$corpus" "$artifacts"
  find "$root/tests/data" -type f -name "*.${suffix[$target]}" -exec cp {} "$seeds/" \;
  echo "== fuzz_$target for ${seconds}s"
  # New inputs go to the corpus folder; the seed folder is only read.
  dict=()
  [[ -f $root/fuzz/$target.dict ]] && dict=(-dict="$root/fuzz/$target.dict")
  if ! "$build/bin/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 "${dict[@]}" \
    -print_final_stats=1 -artifact_prefix="$artifacts/$target-" "$corpus" "$seeds" \
    >"$artifacts/$target.log" 2>&1; then
    echo "fuzz_$target FAILED; last lines of $artifacts/$target.log:"
    tail -n 40 "$artifacts/$target.log"
    status=1
  else
    grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$artifacts/$target.log" || true
  fi
done
exit $status
