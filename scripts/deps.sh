#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
set -euo pipefail
PACKAGES=(g++ cmake ninja-build make pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          zlib1g-dev libxml2-dev libtomcrypt-dev libgsm1-dev libsdl2-dev
          libenet-dev)  # libenet-dev: only the benchmarks link it, to compare transports
missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
