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
# A family is a name with its numbers taken out ("BM_x/64/real_time" and
# "BM_x/4096/real_time" are one); its first instance is its smallest size.
names=$("$program" --benchmark_list_tests | awk '
  {
    n = split($0, part, "/"); family = "";
    for (i = 1; i <= n; ++i)
      if (part[i] !~ /^[0-9.]+$/ && part[i] !~ /^[A-Za-z_%]+:[0-9.]+$/) family = family "/" part[i];
    if (!(family in seen)) { seen[family] = 1; print }
  }' | shuf)
# A benchmark that names its own number of iterations runs one too
# (bench/smoke.h).
export BENCH_SMOKE=1
failed=0
while IFS= read -r name; do
  [ -n "$name" ] || continue
  # The name matched whole.
  filter=$(printf '%s' "$name" | sed -e 's/[][\\.^$*+?(){}|]/\\&/g')
  if ! "$program" --benchmark_filter="^($filter)\$" --benchmark_min_time=0.001 </dev/null; then
    echo "bench-smoke: $name failed" >&2
    failed=1
  fi
done <<<"$names"
exit "$failed"
