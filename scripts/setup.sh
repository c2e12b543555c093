#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need, and nothing when all are present.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libboost-dev libboost-thread-dev
  libboost-system-dev libboost-chrono-dev
  libhidapi-dev libcrypto++-dev zlib1g-dev uuid-dev libudev-dev
  gzip openssl
)
# spdlog is the baseline the logger's benchmark compares with (bench/logging only).
packages+=(libspdlog-dev)
# clang and its sanitizer runtime build the fuzz targets.
packages+=(clang libclang-rt-14-dev)
# clang-format keeps the sources in one format; the test command checks it.
packages+=(clang-format)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if [[ ${#missing[@]} -eq 0 ]]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
sudo=()
if [[ $(id -u) -ne 0 ]]; then
  if command -v sudo >/dev/null; then sudo=(sudo); else
    echo "setup: not root and no sudo; install these packages first: ${missing[*]}" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
if ! "${sudo[@]}" apt-get update -q >/tmp/relio-apt-update.log 2>&1; then
  echo "setup: 'apt-get update' failed; see /tmp/relio-apt-update.log" >&2
  tail -n 20 /tmp/relio-apt-update.log >&2
  exit 1
fi
if ! "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" >/tmp/relio-apt-install.log 2>&1; then
  echo "setup: could not install: ${missing[*]}; see /tmp/relio-apt-install.log" >&2
  tail -n 20 /tmp/relio-apt-install.log >&2
  exit 1
fi
echo "setup: done"
