#!/usr/bin/env bash
# Installs every Debian package the build, the programs and the test peers need.
# Quick when everything is present; works as root or through sudo.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev libfuzzer-14-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # libraries
  zlib1g-dev libbz2-dev libjpeg-dev libssl-dev libdeflate-dev libcurl4-openssl-dev
  nlohmann-json3-dev libarchive-dev libmspack-dev libgcrypt20-dev
  qt6-base-dev qt6-tools-dev qtkeychain-qt6-dev libgl-dev
  qt6-multimedia-dev qt6-pdf-dev qt6-svg-dev breeze-icon-theme
  # programs the system drives
  7zip p7zip-full unace xdg-utils pkexec
  # media decoders of the preview's player (without them the player cannot even be made)
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  # test peers
  zip unzip tar gzip bzip2 ncompress lhasa arj arc nomarch cabextract gcab sharutils
  openssl unar desktop-file-utils poppler-utils python3 util-linux php-cli
  # window-system tests of the main program
  xvfb x11-utils openbox
  python3-pyftpdlib python3-oauthlib curl
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
