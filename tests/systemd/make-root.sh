#!/usr/bin/env bash
# Builds (once per machine) the Debian 12 root that the systemd container tests boot:
# systemd, dbus, logind, polkit, Xvfb and the programs' runtime libraries, user "tester".
# Prints the root's path. The root is cached under $ZL_CONTAINER_CACHE (default
# /var/cache/zelmora-test), keyed by this script's content, and rebuilt only when missing.
# Needs root, mmdebstrap and the Debian archive.
set -euo pipefail

cache=${ZL_CONTAINER_CACHE:-/var/cache/zelmora-test}
key=$(sha256sum "$0" | cut -c1-12)
root="$cache/bookworm-$key"

packages=(
  systemd systemd-sysv dbus libpam-systemd libnss-systemd procps iproute2 psmisc
  polkitd pkexec
  xvfb xauth x11-utils
  # the programs' runtime libraries
  libqt5core5a libqt5gui5 libqt5widgets5 libqt5network5 libqt5opengl5
  libnats3.4 libsqlite3-0 libzip4 libexpat1 libssl3 libprotobuf-c1 libsimdjson14
  libx11-6 libxrandr2 libxinerama1 libgl1 libglx-mesa0 libgl1-mesa-dri
  fonts-dejavu-core
  nats-server
)

if [ -f "$root/.complete" ]; then
  echo "$root"
  exit 0
fi
# 77: this machine cannot build it (the tests then report skipped).
if [ "$(id -u)" -ne 0 ]; then echo "building the container root needs root" >&2; exit 77; fi
if ! command -v mmdebstrap >/dev/null; then echo "mmdebstrap is not installed" >&2; exit 77; fi

mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9
if [ -f "$root/.complete" ]; then
  echo "$root"
  exit 0
fi

work="$cache/.building-$key-$$"
rm -rf "$work"
trap 'rm -rf "$work"' EXIT
mirror=()
if [ -f /etc/apt/sources.list.d/debian.sources ]; then mirror=(/etc/apt/sources.list.d/debian.sources); fi
include=$(IFS=,; echo "${packages[*]}")
mmdebstrap --quiet --variant=minbase --include="$include" bookworm "$work" "${mirror[@]}" >&2

echo zltest >"$work/etc/hostname"
chroot "$work" useradd -m -s /bin/bash tester
# Nothing in the container needs the network or a terminal login.
chroot "$work" systemctl mask systemd-networkd-wait-online.service console-getty.service getty@tty1.service >/dev/null 2>&1 || true
rm -rf "$work/var/cache/apt/archives/"*.deb "$work/var/lib/apt/lists/"*
touch "$work/.complete"

# Roots of other versions of this script stay (another clone may boot them); remove
# them by hand when no test runs.
mv "$work" "$root"
trap - EXIT
echo "$root"
