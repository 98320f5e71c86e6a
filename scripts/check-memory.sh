#!/usr/bin/env bash
# Builds the link, the engine and the records with AddressSanitizer +
# UndefinedBehaviorSanitizer in ./build-asan and runs their tests there with
# leak detection on: a finished run must leave no worker, thread or sample
# behind, and no reader may touch memory it does not own.
set -euo pipefail
cd "$(dirname "$0")/.."
tests="circlebuffertest frameassemblertest telvotest ccontrollertest cconfiguretest fixturetest records_jsonrecordtest records_kparecordtest records_cprojecttest records_excelreporttest"
cmake -S . -B build-asan -DSANITIZER=address -DCMAKE_BUILD_TYPE=Debug >/dev/null
# shellcheck disable=SC2086
cmake --build build-asan -j"$(nproc)" --target $tests
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1 abort_on_error=0 exitcode=67"
export UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1"
ctest --test-dir build-asan --output-on-failure -R "^($(echo $tests | tr ' ' '|'))\$"
