#!/usr/bin/env bash
# Builds the threaded parts (link, engine, window, simulator) with
# ThreadSanitizer in ./build-tsan and runs their tests there. First the race
# canary must be reported: that shows the suppressions for Qt's hand-overs
# (tests/tsan.supp) still let a race of our own through.
set -euo pipefail
cd "$(dirname "$0")/.."
tests="circlebuffertest telvotest searchthreadtest linkkeepertest ccontrollertest cconfiguretest fixturetest runstartertest mainwindowtest endtoendtest results_recordertest
  line_mqttpublishertest modbuslinetest"
cmake -S . -B build-tsan -DSANITIZER=thread -DCMAKE_BUILD_TYPE=Debug >/dev/null
# shellcheck disable=SC2086
cmake --build build-tsan -j"$(nproc)" --target $tests racecanary tester
export QT_QPA_PLATFORM=offscreen
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 report_signal_unsafe=0 suppressions=$PWD/tests/tsan.supp"
for shape in clearWhileTicking copyStringWhileTicking readInQueuedSlotWhileTicking; do
  rc=0
  build-tsan/bin/racecanary "$shape" >build-tsan/racecanary-$shape.log 2>&1 || rc=$?
  # The report must be the planted one: a race on the canary's own list.
  if [ "$rc" -ne 66 ] || ! grep -q "WARNING: ThreadSanitizer: data race" "build-tsan/racecanary-$shape.log" \
      || ! grep -q "racecanary.cpp" "build-tsan/racecanary-$shape.log"; then
    echo "ThreadSanitizer did not report the canary race ($shape, exit $rc): the suppressions hide too much"
    exit 1
  fi
done
echo "ThreadSanitizer reports the canary races"
ctest --test-dir build-tsan --output-on-failure -R "^($(echo $tests | tr ' ' '|'))\$"
