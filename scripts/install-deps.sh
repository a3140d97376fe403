#!/bin/sh
# Installs the Debian packages the project needs to build, run and test.
# Usage: sh scripts/install-deps.sh   (as root; does nothing when all are present)
# On a bare Debian 12 machine run it once before the first `make`: it installs make too.
# With the argument "fuzz" (as `make fuzz` calls it) it adds clang and its fuzzer runtime.
set -eu

PACKAGES="
  cmake make g++ pkg-config
  qt6-base-dev libqt6opengl6-dev libgl-dev libglu1-mesa-dev
  libtiff-dev libjpeg62-turbo-dev libpng-dev zlib1g-dev libopenjp2-7-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth fonts-dejavu-core
"
if [ "${1:-}" = fuzz ]; then
  PACKAGES="$PACKAGES clang libclang-rt-dev"
fi

if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
  echo "This script needs a Debian system (dpkg-query and apt-get); Debian 12 is the one tested." >&2
  echo "Install these packages or their equivalents by hand:" $PACKAGES >&2
  exit 1
fi

missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done

[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "These Debian packages are missing:$missing" >&2
  echo "Run 'make' as root, or install them with: sudo apt-get install$missing" >&2
  exit 1
fi

echo "Installing:$missing"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# shellcheck disable=SC2086
apt-get install -y -qq --no-install-recommends $missing
