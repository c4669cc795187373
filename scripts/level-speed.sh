#!/usr/bin/env bash
# How many times real time the levels' own frames run on one core, as
# docs/benchmarks.md gives them: the processor time of a run to frame TO less
# that of a run to frame FROM (the level has loaded by then), against the game
# time between the two (50 frames a second), the median over several runs.
# Each single run takes the lock file, when one is given, so that runs of
# other work on the machine can take their turns between them.
set -euo pipefail

usage() {
  cat <<'EOF'
usage: level-speed.sh [OPTION]... [LEVEL]...
Times each LEVEL (default: every level of the disc) with and without the
picture and prints a Markdown table: times real time and milliseconds a frame,
medians of the runs.

  --binary FILE      the program to time (default: build/fourfold of this tree)
  --baseline FILE    a second program timed the same way, alternating with the
                     first run by run; the table gives both and their ratio
  --core N           the one core every run is pinned to (default: the last)
  --lock FILE        take this lock (flock) around each single run (default:
                     none)
  --runs N           runs of each level, mode and program (default 3)
  --from N           the first frame timed (default 1500)
  --to N             the frame after the last one timed (default 3000)
  --picture          only with the picture
  --no-picture       only without the picture
  --timeout S        a run still going after S seconds fails (default 600)
  --log FILE         every single run's processor times, one a line
  --help             this text
Options after "--" go to the program on every run (e.g. -- --raster-threads 2).
EOF
}

here=$(cd "$(dirname "$0")/.." && pwd)
binary=$here/build/fourfold
baseline=
core=$(($(nproc --all) - 1))
lock=
runs=3
from=1500
to=3000
modes="picture no-picture"
limit=600
log=
levels=()
extra=()

need() { [ $# -ge 2 ] || { echo "level-speed: $1 needs a value" >&2; exit 2; }; }
count() { [[ $2 =~ ^[0-9]+$ ]] || { echo "level-speed: $1 needs a number, not '$2'" >&2; exit 2; }; }
while [ $# -gt 0 ]; do
  case $1 in
    --binary) need "$@"; binary=$2; shift 2 ;;
    --baseline) need "$@"; baseline=$2; shift 2 ;;
    --core) need "$@"; count "$1" "$2"; core=$2; shift 2 ;;
    --lock) need "$@"; lock=$2; shift 2 ;;
    --runs) need "$@"; count "$1" "$2"; runs=$2; shift 2 ;;
    --from) need "$@"; count "$1" "$2"; from=$2; shift 2 ;;
    --to) need "$@"; count "$1" "$2"; to=$2; shift 2 ;;
    --picture) modes=picture; shift ;;
    --no-picture) modes=no-picture; shift ;;
    --timeout) need "$@"; count "$1" "$2"; limit=$2; shift 2 ;;
    --log) need "$@"; log=$2; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    --) shift; extra=("$@"); break ;;
    -*) echo "level-speed: unknown option '$1' (see --help)" >&2; exit 2 ;;
    *) levels+=("$1"); shift ;;
  esac
done
[ "$runs" -ge 1 ] || { echo "level-speed: --runs needs at least 1" >&2; exit 2; }
[ "$to" -gt "$from" ] || { echo "level-speed: --to must be past --from" >&2; exit 2; }
for b in "$binary" ${baseline:+"$baseline"}; do
  [ -x "$b" ] || { echo "level-speed: no program at '$b'" >&2; exit 2; }
done

# The program names its disc's levels when asked for one the disc lacks.
if [ ${#levels[@]} -eq 0 ]; then
  listed=$("$binary" --level '?' --frames 1 2>&1 >/dev/null || true)
  read -r -a levels <<<"$(sed -n 's/.*its levels are: //p' <<<"$listed" | tr -d ',')"
  [ ${#levels[@]} -gt 0 ] || { echo "level-speed: the program listed no levels: $listed" >&2; exit 1; }
fi

# One run's processor time (user and system, every thread), in milliseconds.
cpu_ms() {  # program frames mode level
  local out status
  local cmd=(taskset -c "$core" timeout "$limit" "$1" --level "$4" --frames "$2")
  [ "$3" = no-picture ] && cmd+=(--no-picture)
  cmd+=("${extra[@]}")
  # Bash's own "time" reports the children's processor time to the millisecond.
  set +e
  out=$( { TIMEFORMAT='%3U %3S'; time ${lock:+flock "$lock"} "${cmd[@]}" >/dev/null 2>"$tmp/err"; } 2>&1 )
  status=$?
  set -e
  if [ $status -ne 0 ]; then
    echo "level-speed: '${cmd[*]}' failed ($status):" >&2
    tail -5 "$tmp/err" >&2
    exit 1
  fi
  awk '{ printf "%d\n", ($1 + $2) * 1000 + 0.5 }' <<<"$out"
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
frames=$((to - from))
game_ms=$((frames * 20))  # 50 frames a second
progs=("$binary")
[ -n "$baseline" ] && progs+=("$baseline")

if [ -n "$baseline" ]; then
  echo "| level | mode | times real time, baseline | times real time | ms a frame, baseline | ms a frame | baseline over this |"
  echo "| --- | --- | --- | --- | --- | --- | --- |"
else
  echo "| level | mode | times real time | ms a frame |"
  echo "| --- | --- | --- | --- |"
fi
for level in "${levels[@]}"; do
  for mode in $modes; do
    : >"$tmp/d0"; : >"$tmp/d1"
    for ((r = 0; r < runs; ++r)); do
      for p in "${!progs[@]}"; do
        long=$(cpu_ms "${progs[$p]}" "$to" "$mode" "$level")
        short=$(cpu_ms "${progs[$p]}" "$from" "$mode" "$level")
        d=$((long - short))
        [ "$d" -gt 0 ] || { echo "level-speed: $level $mode: $to frames took no longer than $from" >&2; exit 1; }
        echo "$d" >>"$tmp/d$p"
        [ -n "$log" ] && echo "$level $mode ${progs[$p]} $to:${long}ms $from:${short}ms" >>"$log"
        awk -v d="$d" -v f="$frames" -v what="$level $mode run $((r + 1)) ${progs[$p]}" \
          'BEGIN { printf "level-speed: %s: %.2f ms a frame\n", what, d / f }' >&2
      done
    done
    m0=$(median <"$tmp/d0")
    row=$(awk -v m="$m0" -v g="$game_ms" -v f="$frames" 'BEGIN { printf "%.1f | %.2f", g / m, m / f }')
    if [ -n "$baseline" ]; then
      m1=$(median <"$tmp/d1")
      echo "| $level | $mode | $(awk -v a="$m1" -v b="$m0" -v g="$game_ms" -v f="$frames" \
        'BEGIN { printf "%.1f | %.1f | %.2f | %.2f | %.2f", g / a, g / b, a / f, b / f, a / b }') |"
    else
      echo "| $level | $mode | $row |"
    fi
  done
done
