#!/usr/bin/env bash
# Runs every benchmark once at its smallest size, in a random order, for a
# moment each: a benchmark that crashes, or that works only after another one,
# fails the run. Usage: bench-smoke.sh BENCHMARKS_PROGRAM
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
  }')
# One regular expression of the names, each matched whole.
filter=$(printf '%s\n' "$names" | sed -e 's/[][\\.^$*+?(){}|]/\\&/g' | paste -sd '|')
exec "$program" --benchmark_filter="^($filter)\$" --benchmark_min_time=0.001 \
  --benchmark_enable_random_interleaving=true
