#!/usr/bin/env bash
# The Windows rows of the benchmark table, timed under Wine against Windows' own `xcopy /E /I`
# of the same company folder (256 MiB of busy records), alternating, median of five:
#   karvex.exe scrub --into, and karvex.exe attach --scrub, each a whole process as a person
#   starts it, beside xcopy started the same way; the in-process Scrubber's Execute through a
#   small compiled host (scrubber_host.exe), beside xcopy started by that host.
# Usage: bench/windows/run.sh LINUX_BIN WINDOWS_BUILD [MIB] [ROUNDS]
set -euo pipefail
linux_bin=$1 win_build=$2 mib=${3:-256} rounds=${4:-5}
run=$win_build/wine/run exe=$win_build/bin/karvex.exe host=$win_build/bin/scrubber_host.exe
for f in "$run" "$exe" "$host" "$linux_bin/make_bench_company"; do
  [ -e "$f" ] || { echo "bench/windows/run.sh: no $f (build it first)" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/karvex-windows-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
company=$("$linux_bin/make_bench_company" "$work" "$mib" 2>/dev/null)
mkdir -p "$work/temp"
win() { printf 'Z:%s' "$1" | tr / '\\'; }  # a path of this machine as Windows programs see it
export KXTEMP=$(win "$work/temp")
unset KARVEX_DRIVES KARVEX_COMPONENT_DIR

ms() { echo $(( $(date +%s%N) / 1000000 )); }
# Each timed program runs as its own Wine process; what it writes is removed untimed.
time_karvex_scrub() {
  rm -rf "$work/scrubbed"
  local t0; t0=$(ms)
  "$run" "$exe" scrub "$(win "$company")|001" --into "$(win "$work/scrubbed")" </dev/null >/dev/null
  echo $(( $(ms) - t0 ))
}
time_karvex_attach() {
  rm -f "$work/out.cmp"
  local t0; t0=$(ms)
  "$run" "$exe" attach "$(win "$company")|001" --scrub -o "$(win "$work/out.cmp")" \
    </dev/null >/dev/null
  echo $(( $(ms) - t0 ))
}
time_xcopy() {
  rm -rf "$work/xcopy"
  local t0; t0=$(ms)
  "$run" xcopy.exe /E /I /Q "$(win "$company")" "$(win "$work/xcopy")" </dev/null >/dev/null
  local t=$(( $(ms) - t0 ))
  rm -rf "$work/xcopy"
  echo "$t"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# ours, the reference, alternating which goes first, after one warming call of each; prints
# the two medians in milliseconds.
alternate() {
  local ours=$1 ref=$2 a=() b=()
  "$ours" >/dev/null; "$ref" >/dev/null
  for ((r = 0; r < rounds; r++)); do
    if ((r % 2 == 0)); then a+=("$("$ours")"); b+=("$("$ref")")
    else b+=("$("$ref")"); a+=("$("$ours")"); fi
  done
  echo "$(printf '%s\n' "${a[@]}" | median) $(printf '%s\n' "${b[@]}" | median)"
}
row() {  # measure ours_ms ref_ms target
  awk -v m="$1" -v a="$2" -v b="$3" -v t="$4" -v size="$mib MiB" 'BEGIN {
    r = a / b
    printf "| %s | %s | %.3f s | %.3f s | %.3f | <= %s | %s |\n", m, size, a / 1000, b / 1000, r, t,
           (r <= t) ? "met" : "MISSED" }'
}

"$run" --start
read -r a b < <(alternate time_karvex_scrub time_xcopy)
row "under Wine: \`karvex.exe scrub --into\` against \`xcopy /E /I\`" "$a" "$b" 1.0
read -r a b < <(alternate time_karvex_attach time_xcopy)
# No target is set for the attachment (it packs besides): shown for the comparison.
awk -v a="$a" -v b="$b" -v size="$mib MiB" 'BEGIN {
  printf "| under Wine: `karvex.exe attach --scrub` against `xcopy /E /I` | %s | %.3f s | %.3f s | %.3f | (none) | shown |\n",
         size, a / 1000, b / 1000, a / b }'
"$run" "$host" "$(win "$company")|001" "$(win "$work/xcopy-host")" "$rounds" "$mib MiB" </dev/null |
  tr -d '\r' | grep '^| '
"$run" --stop
