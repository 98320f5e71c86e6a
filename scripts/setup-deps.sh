#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the simulator need,
# only those that are missing. Needs root (or sudo) only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qtbase5-dev qtbase5-dev-tools libqt5serialport5-dev libqt5charts5-dev
  libxlsxwriter-dev libsimdjson-dev
  libqt5sql5-sqlite libqt5sql5-psql postgresql
  libqt5serialbus5-dev libmosquitto-dev mosquitto mosquitto-clients
  qttools5-dev qttools5-dev-tools
  python3 python3-openpyxl
  clang libclang-rt-14-dev
  libreoffice-calc-nogui poppler-utils
  locales
  lintian desktop-file-utils shared-mime-info dpkg-dev fakeroot file
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing missing packages: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
