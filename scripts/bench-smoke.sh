#!/usr/bin/env bash
# Runs every benchmark once at its smallest size, for a moment each, in a
# random order and each in a program of its own: a benchmark that crashes, or
# that works only after another one has set something up, fails the run.
# (The front end lays its heap out once for the program and keeps its texture
# cache in it, while the game's benchmarks lay out the heap afresh: the two
# kinds share a program only in a run of one kind.)
# Usage: bench-smoke.sh BENCHMARKS_PROGRAM
set -euo pipefail
program=${1:?usage: bench-smoke.sh BENCHMARKS_PROGRAM}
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
  }' | shuf)
[ -n "$names" ] || { echo "bench-smoke: no benchmarks listed" >&2; exit 1; }
failed=0
while IFS= read -r name; do
  [ -n "$name" ] || continue
  # The name matched whole.
  filter=$(printf '%s' "$name" | sed -e 's/[][\\.^$*+?(){}|]/\\&/g')
  # A pattern that matches nothing is a benchmark not run: it fails too.
  if ! out=$("$program" --benchmark_filter="^($filter)\$" --benchmark_min_time=0.001 </dev/null 2>&1) ||
    printf '%s\n' "$out" | grep -q "Failed to match any benchmarks"; then
    printf '%s\n' "$out" >&2
    echo "bench-smoke: $name failed" >&2
    failed=1
  else
    printf '%s\n' "$out"
  fi
done <<<"$names"
exit "$failed"
