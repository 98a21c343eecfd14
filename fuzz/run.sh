#!/usr/bin/env bash
# Runs the fuzz targets with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer.
#
#   fuzz/run.sh [TARGET] SECONDS
#
# Builds the *_libfuzzer binaries with clang (installed first when missing) in
# build-fuzz-clang/, then runs TARGET (default: every target, one after the other) for SECONDS
# of wall-clock time with JOBS workers side by side (default: half the cores, at most 4), so
# each target gets JOBS x SECONDS of CPU time. Each target fuzzes a copy of its seeds in
# $FUZZ_WORK/<target>/corpus (default FUZZ_WORK: /tmp/karvex-fuzz); inputs that add coverage
# stay there for the next run. A failing input lands in $FUZZ_WORK/<target>/findings/; once the
# fault is fixed, copy it into fuzz/corpus/<target>/ so the replay test keeps it.
#
# Prints one line per target: executions, new corpus inputs, findings. Exit status 1 when any
# target found something, 2 for a usage error.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)

targets_all=(scrub_rules_fuzzer rules_text_fuzzer record_scrub_fuzzer company_list_fuzzer
             mhzip_unpack_fuzzer)

usage() {
  echo "usage: fuzz/run.sh [TARGET] SECONDS   (TARGET: ${targets_all[*]})" >&2
  exit 2
}

case $# in
  1) targets=("${targets_all[@]}"); seconds=$1 ;;
  2) targets=("$1"); seconds=$2 ;;
  *) usage ;;
esac
[[ $seconds =~ ^[1-9][0-9]*$ ]] || usage
known=" ${targets_all[*]} "
for t in "${targets[@]}"; do [[ $known == *" $t "* ]] || usage; done

cores=$(nproc)
default_jobs=$((cores / 2))
((default_jobs >= 1)) || default_jobs=1
((default_jobs <= 4)) || default_jobs=4
jobs=${JOBS:-$default_jobs}
[[ $jobs =~ ^[1-9][0-9]*$ ]] || usage
work=${FUZZ_WORK:-/tmp/karvex-fuzz}
build=${KARVEX_FUZZ_BUILD_DIR:-$top/build-fuzz-clang}

install_missing() {
  local packages=(clang-14 libclang-rt-14-dev build-essential cmake ninja-build pkg-config libzip-dev
                  libssl-dev libgtest-dev libgmock-dev libcli11-dev nlohmann-json3-dev)
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}

clangxx() {
  command -v clang++-14 || command -v clang++
}

install_missing
cxx=$(clangxx)
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$cxx" \
  -DKARVEX_FUZZ=ON -DKARVEX_BUILD_QT=OFF -DKARVEX_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]/%/_libfuzzer}"

# Whole archives and companies need larger inputs than rules files and records.
max_len() {
  case $1 in
    company_list_fuzzer) echo 65536 ;;
    # Room for an archive of more entries than a company has files.
    mhzip_unpack_fuzzer) echo 524288 ;;
    *) echo 8192 ;;
  esac
}

found_any=0
for t in "${targets[@]}"; do
  dir=$work/$t
  mkdir -p "$dir/corpus" "$dir/findings" "$dir/logs"
  cp -n "$top/fuzz/corpus/$t/"* "$dir/corpus/" 2>/dev/null || true
  rm -f "$dir/logs/"*.log
  before=$(find "$dir/corpus" -type f | wc -l)
  findings_before=$(find "$dir/findings" -type f | wc -l)
  # Each worker writes its own log (fuzz-N.log) in the folder it starts in.
  (cd "$dir/logs" &&
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "$build/bin/${t}_libfuzzer" -jobs="$jobs" -workers="$jobs" -max_total_time="$seconds" \
        -timeout=10 -rss_limit_mb=2048 -max_len="$(max_len "$t")" -print_final_stats=1 \
        -artifact_prefix="$dir/findings/" "$dir/corpus" >"$dir/logs/main.txt" 2>&1) || true
  execs=$(cat "$dir/logs/"fuzz-*.log 2>/dev/null |
            sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' |
            awk '{s += $1} END {print s + 0}')
  after=$(find "$dir/corpus" -type f | wc -l)
  findings=$(($(find "$dir/findings" -type f | wc -l) - findings_before))
  echo "$t: $execs executions in $jobs x ${seconds}s, corpus $before -> $after," \
       "$findings new findings (in $dir/findings)"
  ((findings == 0)) || found_any=1
done
exit "$found_any"
