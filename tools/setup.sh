#!/usr/bin/env bash
# Installs every Debian package that building, testing and benchmarking Ixo needs.
# Idempotent and quiet when everything is already there.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config clang ccache
  qt6-base-dev qt6-base-dev-tools libgl1-mesa-dev
  portaudio19-dev libasound2-dev libmp3lame-dev libsamplerate0-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev libfftw3-dev
  mpg123 xvfb xauth
  jackd2
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
