#!/bin/bash
# karvex.exe attach without a company shows the selection dialog (the in-process server's Win32
# view), owned by the console window it runs in, in a fresh Wine prefix on its own X server:
# dialog_driver finds it, a screenshot is taken, the driver opens the company's folder there,
# chooses the company and presses OK, and the command attaches it (an archive 7-Zip opens).
# Usage: command_dialog.sh WINEARCH KARVEX_EXE DIALOG_DRIVER LINUX_KARVEX WORK_FOLDER
# Leaves the screenshot in WORK_FOLDER/dialog.png.
set -euo pipefail
arch=$1 exe=$2 driver=$3 linux=$4 work=$5
fail() { echo "FAILED: $*"; exit 1; }
rm -rf "$work" && mkdir -p "$work/temp"
export WINEPREFIX=$work/prefix WINEARCH=$arch WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
wine=wine
if [ "$arch" = win64 ] && [ -x /usr/lib/wine/wine64 ]; then wine=/usr/lib/wine/wine64; fi
norandom="setarch $(uname -m) -R"
win() { printf 'Z:%s' "$1" | tr / '\\'; }

exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=:$(head -n1 "$work/display")
cleanup() { wineserver -k 2>/dev/null || true; kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
mkdir -p "$WINEPREFIX"
$norandom wineserver -p > /dev/null 2>&1 < /dev/null
$norandom $wine cmd /c exit < /dev/null > /dev/null 2>&1 || fail "the prefix could not be created"

"$linux" demo "$work/DATA" > /dev/null
marker=$work/dialog-shown
# `start /wait` gives the command a console window of its own, as a person starting it gets.
(cd "$work/DATA" && KXTEMP=$(win "$work/temp") $norandom $wine explorer /desktop=karvex,800x600 \
   cmd /c start /wait "$(win "$exe")" attach -o "$(win "$work/out.cmp")" \
   < /dev/null > "$work/attach.txt" 2>&1) &
attach_pid=$!
# On the same desktop: windows are found on their own desktop only.
$norandom $wine explorer /desktop=karvex,800x600 "$driver" "$(win "$marker")" \
  < /dev/null > "$work/driver.txt" 2>&1 &
driver_pid=$!
for _ in $(seq 600); do [ -e "$marker" ] && break; sleep 0.1; done
[ -e "$marker" ] || { tr -d '\r' < "$work/driver.txt"; fail "the dialog did not open"; }
import -display "$DISPLAY" -window root -crop 800x600+0+0 "$work/dialog.png" || echo "no screenshot"
touch "$marker.go"
wait "$driver_pid" || true
# The explorer that started the driver may hand it to the desktop's own process and end at once:
# the driver's last line is waited for, not its start.
for _ in $(seq 300); do
  tr -d '\r' < "$work/driver.txt" | grep -q -e '^driver: done' -e '^FAILED' && break
  sleep 0.1
done
tr -d '\r' < "$work/driver.txt"
grep -q '^driver: done' "$work/driver.txt" || fail "the dialog could not be driven"
for _ in $(seq 300); do [ -s "$work/out.cmp" ] && break; sleep 0.1; done
wait "$attach_pid" || true
[ -s "$work/out.cmp" ] || fail "nothing was attached after OK"
7z t -pbrindle "$work/out.cmp" > /dev/null || fail "the attachment does not open in 7-Zip"
7z l -pbrindle "$work/out.cmp" | grep -q 'CUST.001' || fail "the attachment lacks the company's files"
echo "attached $(stat -c %s "$work/out.cmp") bytes; screenshot: $work/dialog.png"
