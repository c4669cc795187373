#!/usr/bin/env bash
# Runs every benchmark once at its smallest size, for a moment each: a
# benchmark that fails, crashes or hangs, or a name that matches nothing, fails
# the run.
# The benchmarks of one source file share a program, in a random order; each
# file's run is a program of its own, as is a benchmark whose file is not
# known, and BENCH_SMOKE_JOBS programs (2 unless set) run at once. A benchmark
# that works only after another one of its file has set something up fails
# when the order puts it first; one that needs another file's benchmark fails
# every time. (The front end lays its heap out once for the program and keeps
# its texture cache in it, while the game's benchmarks lay the heap out afresh:
# a program mixing files of the two kinds can hang.)
# Usage: bench-smoke.sh BENCHMARKS_PROGRAM [BENCH_SOURCE_DIR]
set -euo pipefail
# Benchmark sources may sit in topic folders under the source folder.
shopt -s globstar
# One program's run: its names come tab-separated in one argument.
if [ "${1:-}" = --group ]; then
  program=$2 limit=$3 group=$4
  [ -n "$group" ] || exit 0
  filter=$(printf '%s' "$group" | tr '\t' '\n' | sed -e 's/[][\\.^$*+?(){}|]/\\&/g' | paste -sd'|')
  # The library runs the instances in a shuffled order only when asked to
  # interleave them.
  if ! out=$(timeout -k 10 "$limit" "$program" --benchmark_filter="^($filter)\$" --benchmark_min_time=0.001 \
    --benchmark_enable_random_interleaving=true </dev/null 2>&1); then
    printf '%s\n%s\n' "$out" "bench-smoke: failed, crashed or ran past ${limit}s: $(printf '%s' "$group" | tr '\t' ' ')" >&2
    exit 1
  fi
  # A name that matches nothing is a benchmark not run, and one that reports
  # an error has not worked: either fails the run too. A benchmark of a
  # kernel whose instructions the processor lacks (the GS's AVX-512 rows where
  # there is AVX2 only) reports that as its error, and is no failure.
  missing=$(awk -v group="$group" '
    BEGIN { n = split(group, name, "\t") }
    { for (i = 1; i <= n; ++i)
        if (index($0, name[i] " ") == 1 && ($0 !~ /ERROR OCCURRED/ || $0 ~ /the processor lacks/)) ran[i] = 1 }
    END { for (i = 1; i <= n; ++i) if (!(i in ran)) print "bench-smoke: " name[i] " did not run or reported an error" }' <<<"$out")
  if [ -n "$missing" ]; then
    printf '%s\n%s\n' "$out" "$missing" >&2
    exit 1
  fi
  printf '%s\n' "$out"
  exit 0
fi
program=${1:?usage: bench-smoke.sh BENCHMARKS_PROGRAM [BENCH_SOURCE_DIR]}
sources=${2:-$(dirname "$0")/../bench}
# A program still running after this long is taken to hang.
limit=${BENCH_SMOKE_TIMEOUT:-120}
# A benchmark that names its own number of iterations runs one too
# (bench/smoke.h). Its name says how many, so the names are listed that way:
# listed otherwise, no pattern would match it and it would never run.
export BENCH_SMOKE=1
# A family is a name with its numbers taken out ("BM_x/64/real_time" and
# "BM_x/4096/real_time" are one); its first instance is its smallest size.
names=$("$program" --benchmark_list_tests | awk '
  {
    n = split($0, part, "/"); family = "";
    for (i = 1; i <= n; ++i)
      if (part[i] !~ /^[0-9.]+$/ && part[i] !~ /^[A-Za-z_%]+:[0-9.]+$/) family = family "/" part[i];
    if (!(family in seen)) { seen[family] = 1; print }
  }')
[ -n "$names" ] || { echo "bench-smoke: no benchmarks listed" >&2; exit 1; }
# Each registered name (the function's, or the one given by ->Name) with its
# file; a listed name belongs to the longest registered name it starts with.
# A file with a line "// bench-smoke: one to a program" has its benchmarks
# run each in a program of its own.
registered=$(awk '
  FNR == 1 { alone = 0 }
  /^\/\/ bench-smoke: one to a program/ { alone = 1 }
  match($0, /^BENCHMARK\([^)]*\)/) {
    name = substr($0, 11, RLENGTH - 11);
    if (match($0, /->Name\("[^"]*"\)/)) name = substr($0, RSTART + 8, RLENGTH - 10);
    print (alone ? "" : FILENAME) "\t" name
  }' "$sources"/**/*.cpp 2>/dev/null || true)
# One line per program: a tab-separated list of names, shuffled.
groups=$(awk -F'\t' -v registered="$registered" '
  BEGIN {
    n = split(registered, line, "\n");
    for (i = 1; i <= n; ++i) if (split(line[i], f, "\t") == 2) fileOf[f[2]] = f[1];
  }
  {
    best = "";
    for (name in fileOf)
      if (($0 == name || index($0, name "/") == 1) && length(name) > length(best)) best = name;
    key = best == "" || fileOf[best] == "" ? "alone " NR : fileOf[best];
    if (!(key in members)) order[++count] = key;
    members[key] = (key in members) ? members[key] "\n" $0 : $0;
  }
  END { for (i = 1; i <= count; ++i) print members[order[i]] "\n" }' <<<"$names" |
  awk -v RS= -v ORS='\n' '{ gsub(/\n/, "\t"); print }' | shuf)
tr '\n' '\0' <<<"$groups" | xargs -0 -r -n 1 -P "${BENCH_SMOKE_JOBS:-2}" bash "$0" --group "$program" "$limit" ||
  { echo "bench-smoke: failed" >&2; exit 1; }
