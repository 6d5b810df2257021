#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the demo need.
# Idempotent: asks apt only for what is missing, and runs 'apt-get update' once at most.
set -euo pipefail

packages=(
  # build and tests
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  # core library
  libsqlite3-dev libssl-dev
  # core library: workbook reading (zip archive, XML parts)
  libzip-dev libexpat1-dev
  # message queue and encoding
  nats-server libnats-dev nlohmann-json3-dev libsimdjson-dev
  # client libraries: Qt widgets and the translation compiler
  qtbase5-dev qttools5-dev-tools
  # monitors of the X display, and the two-monitor test display
  libx11-dev libxrandr-dev libxinerama-dev xserver-xephyr
  # the demo's screenshot of the whole desktop
  imagemagick
  # play-window container and widget tests: OpenGL widgets on a headless X server
  # with Mesa's software renderer
  libqt5opengl5-dev xvfb libgl1-mesa-dri x11-utils xauth
  # the service registry on systemd
  libsystemd-dev
  # tests against a real systemd: a Debian root booted with systemd-nspawn (installing
  # systemd-container upgrades the machine's systemd package to the same version)
  systemd-container mmdebstrap
  # fuzz harnesses: clang and its libFuzzer and sanitizer runtimes
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup-deps: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
