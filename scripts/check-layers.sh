#!/usr/bin/env bash
# Each layer includes only what lies below it: the host layer nothing of the
# game or the front end, and nothing below the program includes the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
status=0
report() {
  local what=$1 hits=$2
  if [[ -n $hits ]]; then
    echo "layers: $what:"
    echo "$hits"
    status=1
  fi
}
report "the host layer includes the game or the front end" \
  "$(grep -rnE '#include "(gamecore|frontend|program)/' platform || true)"
report "the game or the front end includes the program" \
  "$(grep -rnE '#include "program/' gamecore frontend || true)"
[[ $status == 0 ]] && echo "layers: every include points down"
exit $status
