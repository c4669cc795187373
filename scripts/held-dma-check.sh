#!/usr/bin/env bash
# The town's picture must not depend on when DMA transfers run: a packet freed
# or rewritten before its transfer ends shows only when transfers are held to
# the frame's end. Boots the level both ways and compares the pictures.
set -euo pipefail
game=$1
disc=$2
level=${3:-varnholt}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$game" --disc "$disc" --level "$level" --frames 1500 --png "$out/at-start.png" >"$out/at-start.log" 2>&1
"$game" --disc "$disc" --level "$level" --frames 1500 --held-dma --png "$out/held.png" >"$out/held.log" 2>&1
if ! cmp -s "$out/at-start.png" "$out/held.png"; then
  echo "$level: the picture with held DMA differs from the picture with DMA at its start" >&2
  exit 1
fi
echo "$level: the same picture with held DMA"
