#!/usr/bin/env bash
# Builds the threaded parts (link, engine, window, simulator) with
# ThreadSanitizer in ./build-tsan and runs their tests there.
# Debian's Qt is not instrumented: tests/tsan.supp hides the hand-overs that
# Qt's own locks order, while our code locks with std::mutex, which the
# checker sees.
set -euo pipefail
cd "$(dirname "$0")/.."
tests="circlebuffertest telvotest searchthreadtest ccontrollertest cconfiguretest fixturetest mainwindowtest endtoendtest"
cmake -S . -B build-tsan -DSANITIZER=thread -DCMAKE_BUILD_TYPE=Debug >/dev/null
# shellcheck disable=SC2086
cmake --build build-tsan -j"$(nproc)" --target $tests tester
export QT_QPA_PLATFORM=offscreen
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 report_signal_unsafe=0 suppressions=$PWD/tests/tsan.supp"
ctest --test-dir build-tsan --output-on-failure -R "^($(echo $tests | tr ' ' '|'))\$"
