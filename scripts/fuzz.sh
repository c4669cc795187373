#!/usr/bin/env bash
# Fuzzes the readers of outside bytes with libFuzzer under the address and
# undefined-behaviour sanitizers (clang), in build-fuzz/ (or $FUZZ_BUILD_DIR).
#
#   bash scripts/fuzz.sh TARGET [SECONDS]   builds and fuzzes one target (60 s)
#   bash scripts/fuzz.sh all SECONDS        every target in turn
#   bash scripts/fuzz.sh seeds [TARGET]     rewrites the checked-in seed corpora
#                                           (fuzz/corpus/) with the normal build
#
# TARGET may also be a comma-separated list. The fuzzer starts from
# fuzz/corpus/TARGET and fuzz/regressions/TARGET (a lean target, NAME_lean,
# from NAME's) and keeps what it learns in
# build-fuzz/work/TARGET; an input that finds a fault lands in
# build-fuzz/findings/TARGET/ (copy it to fuzz/regressions/TARGET/ once the
# fault is mended). Each run's numbers are appended to build-fuzz/summary.txt.
# Extra libFuzzer options go in FUZZ_OPTIONS; FUZZ_SKIP_BUILD=1 uses the
# programs already built (for several runs side by side).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}

# Targets may sit in topic folders under fuzz/targets/; a name is unique.
targets_all() {
  find "$root/fuzz/targets" -name '*.cpp' -printf '%f\n' | sed 's/\.cpp$//' | sort
}

if [ $# -lt 1 ]; then
  sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
fi

if [ "$1" = seeds ]; then
  normal=${BUILD_DIR:-$root/build}
  if [ ! -f "$normal/build.ninja" ]; then
    bash "$root/scripts/deps.sh"
    cmake -S "$root" -B "$normal" -G Ninja ${CMAKE_ARGS:-} >/dev/null
  fi
  cmake --build "$normal" --target fuzz_replay -j "${JOBS:-$(nproc)}"
  for t in ${2:-$(targets_all)}; do
    case $t in *_lean) continue ;; esac  # a lean target reads its twin's seeds
    rm -rf "$root/fuzz/corpus/$t"
    "$normal/fuzz/fuzz_replay" --seeds "$t" "$root/fuzz/corpus/$t"
  done
  exit 0
fi

# clang and its libFuzzer runtime (Debian's libclang-rt-N-dev, N clang's version).
need_clang() {
  local probe
  probe=$(mktemp -d)
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' >"$probe/p.cpp"
  local ok=1
  command -v clang++ >/dev/null && clang++ -fsanitize=fuzzer,address,undefined "$probe/p.cpp" -o "$probe/p" 2>/dev/null && ok=0
  rm -rf "$probe"
  return $ok
}
if ! need_clang; then
  export DEBIAN_FRONTEND=noninteractive
  if ! command -v clang++ >/dev/null; then
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends clang
  fi
  version=$(clang++ --version | sed -n 's/.*clang version \([0-9]*\)\..*/\1/p' | head -n1)
  echo "installing libFuzzer's runtime: libclang-rt-$version-dev"
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "libclang-rt-$version-dev"
  need_clang || { echo "clang cannot build a libFuzzer program" >&2; exit 1; }
fi

if [ "$1" = all ]; then
  list=$(targets_all)
else
  list=$(echo "$1" | tr ',' ' ')
fi
seconds=${2:-60}

if [ "${FUZZ_SKIP_BUILD:-0}" != 1 ]; then
  bash "$root/scripts/deps.sh"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DFOURFOLD_LIBFUZZER=ON ${CMAKE_ARGS:-} >/dev/null
  # The sample disc, built once here, saves each program building its own.
  programs=(sample_disc)
  for t in $list; do programs+=("fuzz_$t"); done
  cmake --build "$build" -j "${JOBS:-$(nproc)}" --target "${programs[@]}"
fi

mkdir -p "$build/logs"
[ -d "$build/disc" ] && export FOURFOLD_FUZZ_DISC=${FOURFOLD_FUZZ_DISC:-$build/disc}
status=0
for t in $list; do
  [ -n "$(find "$root/fuzz/targets" -name "$t.cpp" -print -quit)" ] || { echo "no fuzz target '$t'" >&2; exit 2; }
  inputs=${t%_lean}
  # A lean target is for speed: its twin's megabyte inputs are cut short,
  # and libFuzzer does not search for leaks after each input (a lean target
  # keeps some of the engine from one input to the next, which that search
  # takes for a leak, and costs most of its time); the twin searches.
  limit=
  [ "$inputs" != "$t" ] && limit="-max_len=${FUZZ_LEAN_MAX_LEN:-65536} -detect_leaks=0"
  work="$build/work/$t"
  findings="$build/findings/$t"
  mkdir -p "$work" "$findings" "$root/fuzz/regressions/$inputs"
  log="$build/logs/$t.log"
  echo "fuzzing $t for $seconds s (log: $log)"
  set +e
  # shellcheck disable=SC2086
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1} \
  UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
    "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout="${FUZZ_TIMEOUT:-10}" \
    -rss_limit_mb=2560 -print_final_stats=1 -artifact_prefix="$findings/" $limit ${FUZZ_OPTIONS:-} \
    "$work" "$root/fuzz/corpus/$inputs" "$root/fuzz/regressions/$inputs" >"$log" 2>&1
  rc=$?
  set -e
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -n1 | cut -d' ' -f2)
  found=$(find "$findings" -type f | wc -l)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n1)
  line="$t seconds=$seconds executions=${execs:-?} per_second=${rate:-?} edges=${cov:-?} features=${ft:-?} findings=$found exit=$rc"
  echo "$line" | tee -a "$build/summary.txt"
  if [ "$rc" -ne 0 ] || [ "$found" -ne 0 ]; then status=1; fi
done
exit $status
