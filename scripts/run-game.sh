#!/usr/bin/env bash
# Builds the project and runs the game. Extra arguments go to the game.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh"
build=${BUILD_DIR:-$root/build}
exec "$build/fourfold" "$@"
