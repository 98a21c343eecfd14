#!/usr/bin/env bash
# Runs every benchmark and prints one table: each measure beside the reference measured in the
# same run, their ratio, the target and whether it was met. Installs what is missing and builds
# first (KARVEX_BUILD_DIR, default build/; KARVEX_JOBS compile jobs, default every core).
#   bench/run.sh            companies of 64 and 512 MiB: a few minutes
#   bench/run.sh --large    also 2 GiB (needs about 8 GiB free in the temporary folder)
#   bench/run.sh --windows  also the Windows rows, under Wine (KARVEX_WIN_BUILD_DIR, default
#                           build/win-x86_64, built as the README's Windows build says)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KARVEX_BUILD_DIR:-$top/build}
large=()
windows=
case "${1:-}" in
  "") ;;
  --large) large=(--large) ;;
  --windows) windows=${KARVEX_WIN_BUILD_DIR:-$top/build/win-x86_64} ;;
  *) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
esac

"$top/quickstart" setup
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "${KARVEX_JOBS:-$(nproc)}" >/dev/null
bin=$build/bin

log=$(mktemp)
trap 'rm -f "$log"' EXIT
load() { cut -d' ' -f1-3 /proc/loadavg; }
start_load=$(load)
# Each program prints its own details on standard output and its table rows as "| ..." lines;
# the details go to the log (shown when a program fails), the rows to the table.
run() {
  if ! "$@" >>"$log" 2>&1; then
    cat "$log" >&2
    echo "bench/run.sh: $* failed" >&2
    exit 1
  fi
}
run "$bin/command_bench" "${large[@]}"
run "$bin/discovery_bench" 1000 15
run "$bin/discovery_bench" 10000 7
run "$bin/scrub_bench" --rounds 5
run "$bin/scrubber_bench" --mib 256 --rounds 5
run "$bin/scrubber_bench" --mib 256 --rounds 5 --whole-files
run "$bin/copy_bench" --rounds 5
run "$bin/archive_bench" 128 5
run "$bin/progress_bench" --mib 256 --rounds 7
run "$bin/unpack_bench" 4096 5
run "$bin/verify_bench" --rounds 5 "${large[@]}"
if [ -n "$windows" ]; then
  cmake --build "$windows" -j "${KARVEX_JOBS:-4}" >/dev/null
  run bash "$top/bench/windows/run.sh" "$bin" "$windows"
fi

echo "Karvex benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores," \
  "load average $start_load at the start, $(load) at the end"
echo
echo "| Measure | Size | Karvex | Reference | Ratio | Target | |"
echo "|---|---|---|---|---|---|---|"
grep '^| ' "$log"
missed=$(grep -c '^| .*| MISSED |$' "$log" || true)
echo
echo "$missed of $(grep -c '^| ' "$log") targets missed"
