#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, and runs the whole
# test suite through CTest (headless), then a short fuzzing pass of the file readers.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
scripts/build.sh -DKVR_WERROR=ON
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure --timeout 300
if [ -x scripts/fuzz.sh ]; then
  scripts/fuzz.sh "${KVR_FUZZ_SECONDS:-30}"
fi
