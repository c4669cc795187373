#!/usr/bin/env bash
# Seeded random controller input over the levels of a disc: every level with
# 1 to 4 players (one controller each), headless without the picture. The same
# seed plays the same runs. A run that does not end cleanly is reported with
# its seed, level, players and the frame it stopped at, and its input and log
# are kept; the status is then 1.
#
#   random-play.sh [--recall] PROGRAM DISC [SEED] [FRAMES] [LEVEL...]
#
# SEED defaults to the time, FRAMES to 3000 a run; without levels, every level
# of the disc. Long runs: random-play.sh build/fourfold build/disc 7 40000.
# With --recall each run recalls instead, again and again, from the pause
# menu (START, down to "recall", cross), whatever level that leads to.
set -uo pipefail
recall=0
if [ "${1:-}" = --recall ]; then
  recall=1
  shift
fi
program=$1
disc=$2
seed=${3:-$(date +%s)}
frames=${4:-3000}
shift $(($# < 4 ? $# : 4))
levels=("$@")
if [ ${#levels[@]} -eq 0 ]; then
  # The program lists the disc's levels when asked for one it lacks.
  list=$("$program" --disc "$disc" --level " " --frames 1 2>&1 | sed -n 's/.*its levels are: //p')
  IFS=', ' read -r -a levels <<<"$list"
fi
if [ ${#levels[@]} -eq 0 ]; then
  echo "random-play: no levels on '$disc'" >&2
  exit 2
fi
out=$(mktemp -d)
failed=0
echo "random-play: seed $seed, $frames frames a run, levels: ${levels[*]}"
run=0
for level in "${levels[@]}"; do
  for players in $([ $recall -eq 1 ] && echo 1 || echo 1 2 3 4); do
    run=$((run + 1))
    pads="$out/$level-$players.pads"
    # One line a slot every few fields: a random set of buttons and random
    # stick positions, held until the slot's next line. The start screens
    # before the level take about 1,300 of the run's fields.
    if [ $recall -eq 1 ]; then
      # The start screens pressed through, then the pause menu's recall every
      # 150 fields.
      awk -v fields="$((frames + 1500))" 'BEGIN {
        for (f = 20; f < 1300; f += 40) printf "%d 0 0 cross\n%d 0 0 -\n", f, f + 3
        for (f = 1300; f < fields; f += 150)
          printf "%d 0 0 start\n%d 0 0 -\n%d 0 0 down\n%d 0 0 -\n%d 0 0 cross\n%d 0 0 -\n", f, f + 3, f + 20, f + 23, f + 40, f + 43
      }' >"$pads"
    else
      awk -v seed="$((seed * 1000 + run))" -v fields="$((frames + 1500))" -v players="$players" 'BEGIN {
        srand(seed)
        for (f = 1; f < fields; f += 2 + int(rand() * 12))
          for (s = 0; s < players; ++s)
            printf "%d 0 %d %d %d %d %d %d\n", f, s, int(rand() * 65536), int(rand() * 256), int(rand() * 256),
                   int(rand() * 256), int(rand() * 256)
      }' >"$pads"
    fi
    log="$out/$level-$players.log"
    "$program" --disc "$disc" --level "$level" --players "$players" --frames "$frames" --no-picture \
      --pads "$pads" --card "$out/card" >"$log" 2>&1
    status=$?
    if [ $status -ne 0 ]; then
      failed=1
      at=$(sed -n 's/^fourfold: stopped at frame //p' "$log" | tail -1)
      keep="random-play-$seed-$level-$players"
      mkdir -p "$keep" && cp "$pads" "$log" "$keep/"
      echo "random-play: seed $seed, level $level, $players players: status $status${at:+ at frame $at}" \
           "(input and log in $keep/)" >&2
      grep -v "^still running" "$log" | tail -3 >&2
    fi
  done
done
rm -rf "$out"
[ $failed -eq 0 ] && echo "random-play: seed $seed: every run ended cleanly"
exit $failed
