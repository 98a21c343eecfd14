#!/usr/bin/env bash
# Both servers in one 64-bit Wine prefix, as an installation of both bitnesses leaves them on
# 64-bit Windows: the class keys have a registry view per bitness, the ProgID keys are shared.
# Unregistering either server must leave the other creatable by ProgID, and registering either
# restores what the other's removal took.
#   both_bitnesses_test.sh DLL64 DLL32 WORK
# DLL64 and DLL32 the 64- and the 32-bit prjKarvexECase.dll; WORK a folder for the prefix and
# the scripts (emptied first). Exits 77 (skipped) when DLL32 has not been built.
set -euo pipefail
dll64=$(realpath "$1")
[ -f "$2" ] || { echo "no 32-bit server at $2 (build win-i686 first): skipped"; exit 77; }
dll32=$(realpath "$2")
work=$3

fail() { echo "FAILED: $*"; exit 1; }
step() { echo "== $*"; }

rm -rf "$work" && mkdir -p "$work"
work=$(realpath "$work")
win() { printf 'Z:%s' "${1//\//\\}"; }

export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine64=/usr/lib/wine/wine64
[ -x "$wine64" ] || wine64=wine64
passed=false
cleanup() {
  wineserver -k 2>/dev/null || true
  if $passed; then rm -rf "$WINEPREFIX"; fi
}
trap cleanup EXIT

step "fresh win64 prefix"
mkdir -p "$WINEPREFIX"
wineserver -p > /dev/null 2>&1 < /dev/null
"$wine64" cmd /c exit < /dev/null > /dev/null 2>&1 || fail "the prefix could not be created"

# Each server in a component folder of its own, with its rules file.
mkdir -p "$work/x64" "$work/x86"
cp "$dll64" "$work/x64/"
cp "$dll32" "$work/x86/"
for d in "$dll64:x64" "$dll32:x86"; do
  rules=$(dirname "${d%:*}")/KQSCRUB.DAT
  [ -f "$rules" ] && cp "$rules" "$work/${d#*:}/"
done
server64=$(win "$work/x64/prjKarvexECase.dll")
server32=$(win "$work/x86/prjKarvexECase.dll")

# Creates both controls by ProgID and asks one member of each; prints one line per control.
cat > "$work/create.vbs" <<'EOF'
Dim p, s
Set p = CreateObject("Karvex.Picker")
WScript.Echo "Picker: " & p.MIMEType
Set s = CreateObject("Karvex.Scrubber")
WScript.Echo "Scrubber: " & s.MIMEType
EOF
script=$(win "$work/create.vbs")
# cscript of the given bitness; its output without CR, and never a failure of its own (a
# script error shows as a missing line).
creates() {
  local out
  if [ "$1" = 64 ]; then
    out=$("$wine64" cscript //nologo "$script" 2>&1 | tr -d '\r' || true)
  else
    out=$("$wine64" 'C:\windows\syswow64\cscript.exe' //nologo "$script" 2>&1 | tr -d '\r' || true)
  fi
  grep -qx 'Picker: application/x-zip-compressed' <<< "$out" &&
    grep -qx 'Scrubber: application/x-zip-compressed' <<< "$out"
}
regsvr() {  # regsvr 64|32 [/u]
  local bits=$1
  shift
  if [ "$bits" = 64 ]; then
    "$wine64" regsvr32 /s "$@" "$server64"
  else
    "$wine64" 'C:\windows\syswow64\regsvr32.exe' /s "$@" "$server32"
  fi
}

step "both registered: each bitness creates the controls"
regsvr 64 || fail "regsvr32 of the 64-bit server failed"
regsvr 32 || fail "regsvr32 of the 32-bit server failed"
creates 64 || fail "a 64-bit host cannot create the controls"
creates 32 || fail "a 32-bit host cannot create the controls"
"$wine64" reg query 'HKLM\Software\Classes\Karvex.Picker' > /dev/null 2>&1 \
  || fail "reg query does not find the registered ProgID"

step "the 32-bit server unregistered: the 64-bit one is still created by ProgID"
regsvr 32 /u || fail "regsvr32 /u of the 32-bit server failed"
creates 64 || fail "unregistering the 32-bit server broke CreateObject for 64-bit hosts"
creates 32 && fail "a 32-bit host still creates the controls after their server was unregistered"

step "registered again, then the 64-bit server unregistered: the 32-bit one is still created"
regsvr 32 || fail "regsvr32 of the 32-bit server failed"
regsvr 64 /u || fail "regsvr32 /u of the 64-bit server failed"
creates 32 || fail "unregistering the 64-bit server broke CreateObject for 32-bit hosts"

step "registering one bitness restores the shared keys"
# As an older server's unregistration would have left them: the ProgID keys gone.
"$wine64" reg delete 'HKLM\Software\Classes\Karvex.Picker' /f > /dev/null 2>&1 || true
"$wine64" reg delete 'HKLM\Software\Classes\Karvex.Scrubber' /f > /dev/null 2>&1 || true
creates 32 && fail "the ProgID keys could not be removed for the check"
regsvr 64 || fail "regsvr32 of the 64-bit server failed"
creates 32 || fail "registering the 64-bit server did not restore the ProgID for 32-bit hosts"
creates 64 || fail "a 64-bit host cannot create the controls"

step "both unregistered: no ProgID is left"
regsvr 64 /u || fail "regsvr32 /u of the 64-bit server failed"
regsvr 32 /u || fail "regsvr32 /u of the 32-bit server failed"
for prog_id in Karvex.Picker Karvex.Picker.1 Karvex.Scrubber Karvex.Scrubber.1; do
  if "$wine64" reg query "HKLM\\Software\\Classes\\$prog_id" > /dev/null 2>&1; then
    fail "$prog_id is still registered"
  fi
done
creates 64 && fail "the controls are still created after both servers were unregistered"

passed=true
echo "both bitnesses: all steps passed"
