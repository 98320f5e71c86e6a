#!/usr/bin/env bash
# Builds the Debian package (tester, Telvo, kvr-sim, the shipped templates,
# desktop entries, file types and the udev rule for the instrument's adapter):
# installs what is missing, builds, then packs the build with cpack. The
# package lands in build/package/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
scripts/build.sh
cpack -G DEB --config build/CPackConfig.cmake -B build/package
ls -1 build/package/*.deb
