#!/usr/bin/env bash
# Makes the pictures in docs/screenshots again from the sample disc: the
# game's own screens, each the picture on screen at the end of a run that a
# controller script drives (data/pads/), and the online front end's login.
#
#   bash scripts/screenshots.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${BUILD_DIR:-$root/build}}
out=$root/docs/screenshots
card=$(mktemp -d)
trap 'rm -rf "$card"' EXIT
game() {
  local name=$1
  shift
  "$build/fourfold" --disc "$build/disc" --card "$card" --png "$out/$name.png" "$@" >/dev/null 2>&1
  echo "$out/$name.png"
}
# The town as a new game finds it.
game town --level varnholt --frames 1500
# A fight with the ghouls of the town's outskirts: a block, strokes and a potion.
game fight --level outskirts --pads "$root/data/pads/fight.pads" --frames 700
# Character creation: the ten characters on their ring, the second chosen.
game creation --pads "$root/data/pads/newgame.pads" --frames 1520
# The inventory open over the town, on the weapons grid.
game inventory --level varnholt --pads "$root/data/pads/inventory.pads" --frames 900
# The legal screen and a framed text screen, and the online lobby's login.
"$build/screenshot" "$build/disc" "$out" >/dev/null
"$build/screens" "$build/disc" login "$out/lobby" >/dev/null
mv "$out/lobby/login.png" "$out/lobby.png"
rm -rf "$out/lobby"
echo "$out/lobby.png"
