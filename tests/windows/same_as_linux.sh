#!/bin/bash
# The Windows build against the Linux build on the same demo company:
#   karvex.exe scrub and karvex scrub leave byte-identical files;
#   karvex.exe attach --scrub writes an archive that 7z x -p opens on Linux, holding the same
#   files as the Linux build's attachment;
#   neither changes the company.
# Usage: same_as_linux.sh WINE_RUN KARVEX_EXE LINUX_KARVEX WORK_FOLDER
set -euo pipefail
run=$1 exe=$2 linux=$3 work=$4
[ -x "$linux" ] || { echo "no Linux build of karvex at $linux (build it first)"; exit 1; }
rm -rf "$work" && mkdir -p "$work"/{temp-linux,temp-win,out-linux,out-win}
win() { printf 'Z:%s' "$1"; }  # a path of this machine as the Windows programs see it

"$linux" demo "$work/company" >/dev/null
# The Windows build's copy of the company in a folder whose name is not ASCII: its path goes
# through the command line, the Windows-1252 texts and the UTF-16 of the file calls.
wincompany="$work/company-win Société €"
cp -a "$work/company" "$wincompany"
cp -a "$work/company" "$work/company-before"

# The scrub of each build, each in its own temporary folder; the time of each for the report.
t0=$(date +%s%N)
KXTEMP="$work/temp-linux" "$linux" scrub "$work/company|001" --into "$work/scrubbed-linux" >/dev/null
t1=$(date +%s%N)
env -u KARVEX_DRIVES KXTEMP="$(win "$work/temp-win")" \
  "$run" "$exe" scrub "$(win "$wincompany")|001" --into "$(win "$work/scrubbed-win")" \
  </dev/null >/dev/null
t2=$(date +%s%N)
echo "demo company scrub: Linux $(( (t1 - t0) / 1000000 )) ms, Windows under Wine $(( (t2 - t1) / 1000000 )) ms"

status=0
compare() {  # two folders: the same names, the same bytes
  local a=$1 b=$2 what=$3
  if ! diff <(cd "$a" && ls) <(cd "$b" && ls) >/dev/null; then
    echo "$what: the files differ:"; diff <(cd "$a" && ls) <(cd "$b" && ls) || true; status=1; return
  fi
  local n=0
  for f in "$a"/*; do
    n=$((n + 1))
    cmp -s "$f" "$b/${f##*/}" || { echo "$what: ${f##*/} differs"; status=1; }
  done
  [ "$n" -gt 0 ] || { echo "$what: no files"; status=1; }
}
compare "$work/scrubbed-linux" "$work/scrubbed-win" "scrub"
# A scrub that changed nothing would also be the same on both: the copies must differ from
# the company.
if diff -rq "$work/company-before" "$work/scrubbed-win" >/dev/null; then
  echo "scrub: the Windows build's copy equals the original"; status=1
fi

# The attachments: each opened with 7-Zip on Linux, with the default password.
(cd "$work/out-linux" && KXTEMP="$work/temp-linux" "$linux" attach "$work/company|001" --scrub \
   -o "$work/linux.zip" >/dev/null)
(cd "$work/out-win" && env -u KARVEX_DRIVES KXTEMP="$(win "$work/temp-win")" \
   "$run" "$exe" attach "$(win "$wincompany")|001" --scrub -o "$(win "$work/win.zip")" \
   </dev/null >/dev/null)
7z x -y -pbrindle -o"$work/unpacked-linux" "$work/linux.zip" >/dev/null
7z x -y -pbrindle -o"$work/unpacked-win" "$work/win.zip" >/dev/null
compare "$work/unpacked-linux" "$work/unpacked-win" "attach"

# The company itself: only the company list cache (KXCLISTW.DIR) may have been added.
for company in "$work/company" "$wincompany"; do
  if ! diff -rq -x KXCLISTW.DIR "$work/company-before" "$company" >/dev/null; then
    echo "$company was changed:"; diff -rq -x KXCLISTW.DIR "$work/company-before" "$company" || true
    status=1
  fi
done
[ "$status" -eq 0 ] && rm -rf "$work"
exit "$status"
