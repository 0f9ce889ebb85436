#!/usr/bin/env bash
# Installs everything nzanth's builds, tests, benchmarks and demo need on a fresh
# Debian 12 machine. Run as root (or through sudo). Safe to run again.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  exec sudo "$0" "$@"
fi

packages=(
  build-essential cmake ninja-build pkg-config g++-multilib g++-mingw-w64-i686
  wine wine32:i386 xvfb xauth x11-apps
  googletest libgtest-dev libbenchmark-dev
  libsdl2-dev libsdl2-mixer-dev timgm6mb-soundfont freepats
  clang libclang-rt-14-dev
  imagemagick giflib-tools libgif-dev libpixman-1-dev libstb-dev liballegro4-dev
  gstreamer1.0-plugins-base:i386 gstreamer1.0-plugins-good:i386
  lame gnuplot-nox
  zlib1g-dev zlib1g-dev:i386 libz-mingw-w64-dev
  libpng-dev libspng-dev pngcrush optipng libpng-tools gifsicle xdotool
  libsdl2-dev:i386 libgif-dev:i386 libpixman-1-dev:i386 libbenchmark-dev:i386
  libpng-dev:i386 libspng-dev:i386 libstb-dev:i386
  hyperfine
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

dpkg --add-architecture i386
apt-get update
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
echo "setup: installed ${#missing[@]} packages"
