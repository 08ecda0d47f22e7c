#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the program and the tests need
# (as root; nothing is installed when everything is already there).
set -euo pipefail
packages=(
  build-essential cmake pkg-config git
  libsdl2-dev libgl-dev libglu1-mesa-dev libegl-dev libgl1-mesa-dri libegl-mesa0
  libjpeg62-turbo-dev libpng-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xdotool x11-utils libx11-dev libxtst-dev
  clang libclang-rt-14-dev
  libimgui-dev
  dpkg-dev file
  libgdal-dev libproj-dev gdal-bin
  nginx
  libavcodec-dev libavformat-dev libswscale-dev libavutil-dev ffmpeg
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
