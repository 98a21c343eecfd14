#!/usr/bin/env bash
# The in-process server under Wine, as Windows hosts use it, in a fresh Wine prefix:
#   com_server_test.sh ARCH DLL HOST_EXE KARVEX WORK
# ARCH win64 or win32; DLL the server; HOST_EXE the compiled test host (com_host.exe); KARVEX
# the Linux build's karvex command (the reference scrub, the demo company); WORK a folder for
# the prefix, the company and the results (emptied first). Needs wine, 7z, Xvfb and ImageMagick's
# import. Every step prints what it checks; the first failure ends the test.
set -euo pipefail
arch=${1:?usage: com_server_test.sh ARCH DLL HOST_EXE KARVEX WORK}
dll=$(realpath "$2")
host_exe=$(realpath "$3")
karvex=$(realpath "$4")
work=$5
here=$(cd "$(dirname "$0")" && pwd)

fail() { echo "FAILED: $*"; exit 1; }
step() { echo "== $*"; }

rm -rf "$work" && mkdir -p "$work"
work=$(realpath "$work")
# A Windows path on Wine's Z: drive (the whole host file system).
win() { printf 'Z:%s' "${1//\//\\}"; }

export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ "$arch" = win32 ]; then
  export WINEARCH=win32
  wine=(wine)
  # Wine's own programs (regsvr32, cscript, reg) must be of the server's bitness.
  wine_tool=(wine)
else
  export WINEARCH=win64
  wine=(wine)
  wine_tool=(/usr/lib/wine/wine64)
  [ -x /usr/lib/wine/wine64 ] || wine_tool=(wine64)
fi

# One X server for the whole test: the dialog needs a display, and Wine's desktop process
# must see the same one from the start.
xvfb_log=$work/xvfb.log
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp > "$xvfb_log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$xvfb_log")"
export DISPLAY=:$(head -n1 "$work/display")
passed=false
cleanup() {
  wineserver -k 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
  # A passed run leaves its results; the prefix (some hundred MB) only when it failed.
  if $passed; then rm -rf "$WINEPREFIX"; fi
}
trap cleanup EXIT

step "fresh $arch prefix"
mkdir -p "$WINEPREFIX"
wineserver -p > /dev/null 2>&1 < /dev/null
"${wine[@]}" cmd /c exit < /dev/null > /dev/null 2>&1 || fail "the prefix could not be created"

# The component folder: the DLL with the rules file and a system data file beside it.
component=$work/component
mkdir -p "$component" "$work/tmp" "$work/out"
cp "$dll" "$component/"
rules=$(dirname "$dll")/KQSCRUB.DAT
[ -f "$rules" ] || rules=$(dirname "$karvex")/KQSCRUB.DAT
cp "$rules" "$component/"
printf 'system data of the test machine\r\n' > "$component/SYSINFO.DAT"
dll_win=$(win "$component/$(basename "$dll")")
export KXTEMP
KXTEMP="$(win "$work/tmp")\\"

"$karvex" demo "$work/company" > /dev/null
company_win=$(win "$work/company")

step "regsvr32 registers, twice"
"${wine_tool[@]}" regsvr32 /s "$dll_win" || fail "regsvr32 failed"
"${wine_tool[@]}" regsvr32 /s "$dll_win" || fail "a second regsvr32 failed"
# What reg query prints, without CR (never piped into grep -q: with pipefail the early exit of
# grep would fail the pipeline).
registry() { "${wine_tool[@]}" reg query "$@" 2>/dev/null | tr -d '\r' || true; }
has() { grep -q "$@" <<< "$registry_out"; }
for class in 'Karvex.Picker {CB278088-7BFA-4D28-AE22-B6DD297FF88D}' \
             'Karvex.Scrubber {CF694A61-768E-4B91-8B67-F5D9F554192A}'; do
  prog_id=${class% *}
  clsid=${class#* }
  registry_out=$(registry "HKCR\\$prog_id\\CurVer"); has "$prog_id.1" || fail "$prog_id has no CurVer"
  registry_out=$(registry "HKCR\\$prog_id\\CLSID"); has -F "$clsid" || fail "$prog_id names no CLSID"
  registry_out=$(registry "HKCR\\CLSID\\$clsid\\InprocServer32" /v ThreadingModel); has Apartment \
    || fail "$prog_id is not an apartment-threaded in-process server"
  registry_out=$(registry "HKCR\\CLSID\\$clsid\\InprocServer32"); has -iF "$(basename "$dll")" \
    || fail "$prog_id does not name the DLL"
done
registry_out=$(registry 'HKCR\TypeLib\{52E6875D-DD46-41EF-9FE5-91368458C067}' /s); has 'Karvex' \
  || fail "the type library is not registered"

# --- The compiled host: vtable calls, the host's whole sequence.
step "compiled host: the host sequence"
"${wine[@]}" "$host_exe" sequence "$company_win" "$(win "$work/out")" | tr -d '\r' \
  | tee "$work/sequence.txt"
grep -qx 'sequence: done' "$work/sequence.txt" || fail "the compiled host did not finish"

# The Picker's archive holds the company's files as they are; the Scrubber's the same bytes
# as the Linux build's scrub of the company.
password=brindle
7z x -p"$password" -o"$work/picked" "$work/out/picker.zip" > /dev/null || fail "7z cannot open the Picker's archive"
7z x -p"$password" -o"$work/scrubbed" "$work/out/scrubber.zip" > /dev/null || fail "7z cannot open the Scrubber's archive"
[ -f "$work/picked/SYSINFO.DAT" ] || fail "AddData(0) did not put SYSINFO.DAT in the Picker's archive"
for f in "$work/picked"/*; do
  name=$(basename "$f")
  [ "$name" = SYSINFO.DAT ] && continue
  cmp -s "$f" "$work/company/$name" || fail "the Picker's $name differs from the company's"
done
KARVEX_COMPONENT_DIR=$component "$karvex" scrub "$work/company|001" --into "$work/reference" > /dev/null
# Archives leave the company index file out; the Scrubber's adds SYSINFO.DAT only when the
# host asks the Scrubber for it (AddData(0) above went to the Picker).
same_as_reference() {
  diff -r -x KXIDX.001 -x SYSINFO.DAT "$work/reference" "$1"
}
same_as_reference "$work/scrubbed" || fail "the Scrubber's files differ from karvex scrub --into"
[ ! -e "$work/scrubbed/KXIDX.001" ] || fail "the Scrubber's archive holds the index file"
echo "scrubbed files equal karvex scrub --into: $(ls "$work/scrubbed" | wc -l) files"
leftover=$(find "$work/tmp" -mindepth 1 -maxdepth 1)
[ -z "$leftover" ] || fail "after the release the temporary folder still holds: $leftover"

# --- Two apartments at once, as a host with two single-threaded apartments runs them: on two
# companies (the demo company as 001, and as 002 in a folder of its own a copy written by the
# application's 1999 version, whose bank records are the older, shorter ones), then both on
# company 001. Every attachment opens, holds the files of the Linux build's scrub and is clean
# by the Linux build's leak check; nothing is left in the temporary folder.
mkdir -p "$work/company2"
for f in "$work/company"/*.001; do
  name=$(basename "$f" .001)
  cp "$f" "$work/company2/$name.002"
done
# Version 1999.0000 (ten-thousandths, 8 bytes little-endian at byte 150 of the company record).
printf '\xf0\x05\x31\x01\x00\x00\x00\x00' \
  | dd of="$work/company2/COMPANY.002" bs=1 seek=150 conv=notrunc status=none
# Each 1437-byte bank record of 2000 and later becomes a 914-byte one of 1999: the layouts share
# their first bytes, which hold every scrubbed field.
banks=$work/company/KXBANKS.001
: > "$work/company2/KXBANKS.002"
for ((i = 0; i < $(stat -c %s "$banks") / 1437; i++)); do
  # dd alone: head closing a pipe early would end tail by SIGPIPE, which pipefail counts.
  dd if="$banks" bs=64K iflag=skip_bytes,count_bytes skip=$((i * 1437)) count=914 status=none \
    >> "$work/company2/KXBANKS.002"
done
KARVEX_COMPONENT_DIR=$component "$karvex" scrub "$work/company2|002" --into "$work/reference2" > /dev/null
check_attachments() {  # PREFIX COMPANY ID REFERENCE
  local zip n=0
  for zip in "$work/out/$1"-r*.zip; do
    [ -e "$zip" ] || continue
    local opened=$work/opened/$(basename "$zip" .zip)
    rm -rf "$opened"
    7z x -p"$password" -o"$opened" "$zip" > /dev/null || fail "7z cannot open $zip"
    diff -r -x KXIDX.$3 -x SYSINFO.DAT "$4" "$opened" > /dev/null \
      || fail "$(basename "$zip") differs from karvex scrub --into of company $3"
    KARVEX_COMPONENT_DIR=$component "$karvex" verify "$zip" --against "$2|$3" > "$work/verify.txt" \
      || fail "karvex verify finds $(basename "$zip") not clean: $(cat "$work/verify.txt")"
    n=$((n + 1))
  done
  echo "$1: $n attachments equal to the Linux scrub and clean"
}
run_apartments() {  # LABEL HINT1 HINT2
  rm -f "$work/out"/a*-r*.zip
  "${wine[@]}" "$host_exe" apartments 20 "$(win "$work/out")" "$2" "$3" | tr -d '\r' \
    | tee "$work/apartments-$1.txt" | grep -v '^FAILED' | tail -n 2
  grep '^FAILED' "$work/apartments-$1.txt" | head -n 5 || true
  grep -qx 'apartments: done' "$work/apartments-$1.txt" || fail "the two apartments ($1) failed"
  leftover=$(find "$work/tmp" -mindepth 1 -maxdepth 1)
  [ -z "$leftover" ] || fail "after the two apartments ($1) the temporary folder holds: $leftover"
}
step "compiled host: two apartments at once, each on a company of its own"
run_apartments two "$company_win|001" "$(win "$work/company2")|002"
check_attachments a1 "$work/company" 001 "$work/reference"
check_attachments a2 "$work/company2" 002 "$work/reference2"
step "compiled host: two apartments at once on one company"
run_apartments one "$company_win|001" "$company_win|001"
check_attachments a1 "$work/company" 001 "$work/reference"
check_attachments a2 "$work/company" 001 "$work/reference"

step "compiled host: two apartments on one company in turn, the attachment's name held by one"
"${wine[@]}" "$host_exe" holders "$company_win" | tr -d '\r' | tee "$work/holders.txt"
grep -qx 'holders: done' "$work/holders.txt" || fail "the attachment's name was not held between apartments"

step "compiled host: the host's window releases the controls during Execute"
"${wine[@]}" "$host_exe" release "$company_win" | tr -d '\r' | tee "$work/release.txt"
grep -qx 'release: done' "$work/release.txt" || fail "the release during Execute failed"
leftover=$(find "$work/tmp" -mindepth 1 -maxdepth 1)
[ -z "$leftover" ] || fail "after a release during Execute the temporary folder holds: $leftover"

# --- The script host: late binding through dispatch. The host's environment names a component
# folder without rules: the server in the host's process reads its rules beside its own file
# all the same.
step "script host"
mkdir -p "$work/elsewhere"
KARVEX_COMPONENT_DIR=$(win "$work/elsewhere") \
  "${wine_tool[@]}" cscript //nologo "$(win "$here/host_sequence.vbs")" "$company_win" "$(win "$work/out")" \
  | tr -d '\r' | tee "$work/script.txt"
grep -qx 'script: done' "$work/script.txt" || fail "the script did not reach its last line"
expect() { grep -qxF "$1" "$work/script.txt" || fail "the script did not print: $1"; }
expect "GetDefaultPick: 0"
expect "aCompany: Demo Company"
expect "Picker Filename: KXACT001.CMP"
expect "MIMEType: application/x-zip-compressed"
# The folder in its normalised form: upper case, and short (8.3) names where Windows has them.
grep -qx 'Description: Z:\\.*\\COMPANY\\\*\.001' "$work/script.txt" || fail "the Description is not the company's pattern"
[ "$(grep '^Description: ' "$work/script.txt" | sed 's/^Description: //')" = \
  "$(grep '^Scrubber Description: ' "$work/script.txt" | sed 's/^Scrubber Description: //')" ] \
  || fail "the Scrubber describes another company"
expect "Scrubber Execute: 0"
expect "Scrubber Filename: KXACT001.CMP"
nothing_reason='the Scrubber scrubs the company a Picker has chosen, and was given no object'
expect "Execute(Nothing): Err.Number=80070057 Err.Description=$nothing_reason"
grep -q '^Execute(foreign object): Err.Number=80070057 Err.Description=.*not a Karvex.Picker$' \
  "$work/script.txt" || fail "Execute with a foreign object is no failed call with its reason"
expect "AddData(\"not a number\"): Err.Number=D"
expect "Scrubber archive after release exists: False"
# The control's own message, as the script reads it from Err.Description.
grep -q '^Failing call: Err.Number=80070002 Err.Description=cannot list Q:\\NO\\SUCH\\FOLDER\\' \
  "$work/script.txt" || fail "the failing call's description did not reach the script"
rm -rf "$work/scrubbed2" && 7z x -p"$password" -o"$work/scrubbed2" "$work/out/script-scrubber.zip" > /dev/null
same_as_reference "$work/scrubbed2" || fail "the script's scrubbed files differ"

# JScript's null is VBScript's Nothing: the same failed call, the same reason.
step "jscript null"
"${wine_tool[@]}" cscript //nologo "$(win "$here/host_null.js")" | tr -d '\r' | tee "$work/jscript.txt"
grep -qx 'jscript: done' "$work/jscript.txt" || fail "the JScript host did not finish"
grep -qxF "Execute(null): Err.Number=80070057 Err.Description=$nothing_reason" "$work/jscript.txt" \
  || fail "JScript's null does not fail as VBScript's Nothing does"

# --- Bad input: statuses or failed calls with reasons, and the company folder untouched.
step "bad input"
snapshot() { (cd "$work/company" && find . -type f -print0 | sort -z | xargs -0 sha256sum); }
before=$(snapshot)
"${wine[@]}" "$host_exe" bad "$company_win" | tr -d '\r' | tee "$work/bad.txt"
grep -qx 'bad: done' "$work/bad.txt" || fail "the bad-input host did not finish"
[ "$(snapshot)" = "$before" ] || fail "the company folder changed"

# --- The dialog, driven by window messages: OK clicked, Enter in the company list, Esc, Enter
# in the folder list (which opens a folder there and presses no button). It runs
# on a Wine desktop of its own, so that the screenshot shows the window with its caption (Xvfb
# has no window manager to draw one).
step "dialog"
run_dialog() {
  local how=$1 shot=$2 marker=$work/dialog-$1 out=$work/dialog-$1.txt
  "${wine[@]}" explorer /desktop=karvex,800x600 "$host_exe" dialog "$company_win" "$(win "$marker")" \
    "$how" > "$out" 2>&1 &
  local pid=$!
  for _ in $(seq 300); do [ -e "$marker" ] && break; sleep 0.1; done
  if [ -e "$marker" ] && [ -n "$shot" ]; then
    import -display "$DISPLAY" -window root -crop 800x600+0+0 "$shot" || echo "no screenshot"
  fi
  touch "$marker.go"
  for _ in $(seq 300); do grep -q 'dialog: done\|FAILED' "$out" && break; sleep 0.1; done
  wait "$pid" || true
  tr -d '\r' < "$out"
  grep -q '^dialog: done' "$out" || fail "the dialog scenario ($how) failed"
}
run_dialog click "$work/dialog.png"
[ -s "$work/dialog.png" ] && echo "screenshot: $work/dialog.png"
run_dialog enter ""
run_dialog escape ""
run_dialog folder-enter ""

# --- Unregistration leaves no key of ours.
step "regsvr32 /u"
"${wine_tool[@]}" regsvr32 /u /s "$dll_win" || fail "regsvr32 /u failed"
"${wine_tool[@]}" regsvr32 /u /s "$dll_win" || fail "a second regsvr32 /u failed"
# The per-user registration writes the same table below HKCU (Wine's COM does not look there,
# so only the keys are checked) and removes it again.
"${wine_tool[@]}" regsvr32 /s /n /i:user "$dll_win" || fail "regsvr32 /n /i:user failed"
registry_out=$(registry 'HKCU\Software\Classes\Karvex.Scrubber\CLSID'); has -F '{CF694A61-768E-4B91-8B67-F5D9F554192A}' \
  || fail "the per-user registration wrote no Karvex.Scrubber"
registry_out=$(registry 'HKLM\Software\Classes\Karvex.Scrubber'); has -i 'Karvex.Scrubber' && fail "the per-user registration wrote the machine's classes"
"${wine_tool[@]}" regsvr32 /u /s /n /i:user "$dll_win" || fail "regsvr32 /u /n /i:user failed"
ours='karvex\.|CB278088-7BFA|CF694A61-768E|52E6875D-DD46|C2595721-CD1C|F5039ACE-61F0|99C88674-6F6A|73E00504-7A1D|A0318AFF-2CF0'
for root in HKEY_CLASSES_ROOT HKEY_LOCAL_MACHINE HKEY_CURRENT_USER; do
  "${wine_tool[@]}" regedit /E "$(win "$work/$root.reg")" "$root"
  left=$(iconv -f UTF-16 -t UTF-8 "$work/$root.reg" | grep -iE "$ours" || true)
  [ -z "$left" ] || fail "$root still holds keys of ours: $(head -5 <<< "$left")"
done
echo "no key of ours is left"

passed=true
echo "com server ($arch): all steps passed"
