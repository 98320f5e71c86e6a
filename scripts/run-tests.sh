#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, runs the threaded
# suites under ThreadSanitizer, the link, engine and records suites under
# AddressSanitizer with leak detection, a short fuzzing pass of the file
# readers, and last the whole test suite through CTest (headless).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
scripts/build.sh -DKVR_WERROR=ON
export QT_QPA_PLATFORM=offscreen

status=0
scripts/check-threads.sh || { echo "ThreadSanitizer pass FAILED"; status=1; }
scripts/check-memory.sh || { echo "AddressSanitizer/leak pass FAILED"; status=1; }
if [ -x scripts/fuzz.sh ]; then
  scripts/fuzz.sh "${KVR_FUZZ_SECONDS:-30}" || { echo "fuzzing pass FAILED"; status=1; }
fi
ctest --test-dir build --output-on-failure --timeout 300 || status=1
exit $status
