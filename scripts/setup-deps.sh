#!/usr/bin/env bash
# Installs the Debian 12 packages Sorvane needs to build, run and test.
# Usage: scripts/setup-deps.sh [--test]   (run as root; packages already present are skipped)
set -euo pipefail

build_pkgs=(
  build-essential cmake ninja-build pkg-config ccache
  qt6-base-dev qt6-base-dev-tools libqt6svg6
  libcurl4-openssl-dev libjpeg62-turbo-dev libtag1-dev libmpv-dev libuchardet-dev
  libmecab-dev mecab-ipadic-utf8
  fonts-noto-cjk qt6-translations-l10n
)
test_pkgs=(
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  ffmpeg python3 python3-mutagen kid3-cli libdiscid-dev flac eyed3 id3v2
  xvfb x11-apps imagemagick xdotool
  desktop-file-utils appstream dpkg-dev debootstrap
)

want=("${build_pkgs[@]}")
if [[ "${1:-}" == "--test" ]]; then
  want+=("${test_pkgs[@]}")
fi

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
