#!/usr/bin/env bash
# Recompiles the level scripts that tests read (tests/**/*.sma) and those of
# the sample disc (data/**/*.sma) into their checked-in images (*.amx) with
# Debian's embryo_cc (package libembryo-bin). Nothing needs this to build or
# test: the images are checked in.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if ! command -v embryo_cc >/dev/null; then
  echo "embryo_cc not found (apt-get install libembryo-bin); the checked-in images stay as they are"
  exit 0
fi
find "$root/tests" "$root/data" -name '*.sma' -print0 | while IFS= read -r -d '' source; do
  (cd "$(dirname "$source")" && embryo_cc -o "$(basename "${source%.sma}").amx" "$(basename "$source")")
  echo "compiled ${source#$root/}"
done
