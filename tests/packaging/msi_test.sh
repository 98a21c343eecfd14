#!/usr/bin/env bash
# The Windows installers under Wine, as a site installs them, in fresh prefixes:
#   msi_test.sh ARCH SOURCE_DIR WIN64_BUILD WIN32_BUILD KARVEX WORK
# ARCH x64 (the package for 64-bit Windows, in a 64-bit prefix: both servers) or x86 (the
# package for 32-bit Windows, in a 32-bit prefix);
# SOURCE_DIR the source tree (packaging/windows/make-msi.sh, tests/com/host_sequence.vbs);
# WIN64_BUILD and WIN32_BUILD the two Windows build folders; KARVEX the Linux build's karvex
# (the demo company, the reference scrub); WORK a folder for the prefixes and results (emptied
# first). Every step prints what it checks; the first failure ends the test.
set -euo pipefail
usage="usage: msi_test.sh x64|x86 SOURCE_DIR WIN64_BUILD WIN32_BUILD KARVEX WORK"
arch=${1:?$usage}
source_dir=$(realpath "${2:?$usage}")
win64_build=$(realpath "${3:?$usage}")
win32_build=$(realpath "${4:?$usage}")
karvex=$(realpath "${5:?$usage}")
work=${6:?$usage}
case $arch in x64|x86) ;; *) echo "$usage" >&2; exit 2 ;; esac
rm -rf "$work" && mkdir -p "$work"
work=$(realpath "$work")

fail() { echo "FAILED: $*"; exit 1; }
step() { echo "== $*"; }
win() { printf 'Z:%s' "${1//\//\\}"; }

for f in "$win64_build/bin/prjKarvexECase.dll" "$win32_build/bin/prjKarvexECase.dll"; do
  [ -f "$f" ] || fail "$f is missing: build both Windows builds (./quickstart build)"
done
# shellcheck disable=SC1091
version=$(. "$win64_build/karvex-package.env" && echo "$KARVEX_VERSION")
# An older version than the build's, for the upgrade.
older=0.0.1
dpkg --compare-versions "$older" lt "$version" || fail "the build's version $version is not above $older"

step "make-msi.sh: version $version, and $older for the upgrade"
bash "$source_dir/packaging/windows/make-msi.sh" "$win64_build" "$win32_build" "$work/dist" \
  | tee "$work/made.txt"
msi64=$work/dist/karvex-$version-x64.msi
msi32=$work/dist/karvex-$version-x86.msi
grep -qxF "$msi64" "$work/made.txt" && grep -qxF "$msi32" "$work/made.txt" \
  || fail "make-msi.sh did not print both packages"
if [ "$arch" = x64 ]; then msi=$msi64 other_msi=$msi32; else msi=$msi32 other_msi=$msi64; fi
bash "$source_dir/packaging/windows/make-msi.sh" --version "$older" "$win64_build" "$win32_build" \
  "$work/old" > /dev/null
old_msi=$work/old/karvex-$older-$arch.msi
rm -rf "$work/old/debug"  # the same debug files as dist/debug
[ -s "$old_msi" ] || fail "no package of version $older"
msi_table() { msiinfo export "$1" "$2" | tr -d '\r'; }
product_code() { msi_table "$1" Property | awk -F'\t' '$1 == "ProductCode" { print $2 }'; }
upgrade_code() { msi_table "$1" Property | awk -F'\t' '$1 == "UpgradeCode" { print $2 }'; }
[ "$(upgrade_code "$msi")" = "$(upgrade_code "$old_msi")" ] || fail "the versions have different upgrade codes"
[ "$(upgrade_code "$msi64")" = "$(upgrade_code "$msi32")" ] || fail "the x64 and x86 packages have different upgrade codes"
[ "$(product_code "$msi")" != "$(product_code "$old_msi")" ] || fail "the versions share a product code"
msiinfo suminfo "$msi64" | grep -q '^Template: x64;' || fail "the x64 package is not marked x64"
msiinfo suminfo "$msi32" | grep -q '^Template: Intel;' || fail "the x86 package is not marked Intel"
for f in "$msi64" "$msi32"; do
  msi_table "$f" Icon | tail -n +4 | grep -q . && fail "$(basename "$f") carries an icon"
  msi_table "$f" Property | grep -qx $'ALLUSERS\t1' || fail "$(basename "$f") is not a per-machine package"
  msi_table "$f" File | grep -qi 'SYSINFO' && fail "$(basename "$f") installs SYSINFO.DAT"
  msi_table "$f" Registry | grep -qi 'SYSINFO' && fail "$(basename "$f") names SYSINFO.DAT"
done
echo "packages: $(stat -c %s "$msi64") bytes (x64), $(stat -c %s "$msi32") bytes (x86)"

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
w32() { setarch "$(uname -m)" -R wine "$@"; }
# wtool runs Wine's own tools (regedit, reg, msiexec) of the prefix's bitness. The servers of
# the package: "BITS|the Program Files folder it goes into", the machine's own bitness first.
if [ "$arch" = x64 ]; then
  export WINEARCH=win64
  wtool() { setarch "$(uname -m)" -R /usr/lib/wine/wine64 "$@"; }
  servers=("64|Program Files" "32|Program Files (x86)")
else
  export WINEARCH=win32
  wtool() { w32 "$@"; }
  servers=("32|Program Files")
fi
# The script host, regsvr32 and the Wine loader of a server's bitness.
cscript_of() {
  if [ "$1" = 64 ] || [ "$arch" = x86 ]; then echo cscript; else echo 'C:\windows\syswow64\cscript.exe'; fi
}
regsvr32_of() {
  if [ "$1" = 64 ] || [ "$arch" = x86 ]; then echo regsvr32; else echo 'C:\windows\syswow64\regsvr32.exe'; fi
}
runner_of() { if [ "$1" = 64 ]; then echo wtool; else echo w32; fi; }
build_of() { if [ "$1" = 64 ]; then echo "$win64_build"; else echo "$win32_build"; fi; }
prefixes=()
passed=false
cleanup() {
  local p
  for p in "${prefixes[@]}"; do WINEPREFIX=$p wineserver -k 2>/dev/null || true; done
  # A passed run leaves its results; the prefixes (some hundred MB each) only when it failed.
  if $passed; then for p in "${prefixes[@]}"; do rm -rf "$p"; done; fi
}
trap cleanup EXIT
new_prefix() {
  export WINEPREFIX=$1
  prefixes+=("$1")
  mkdir -p "$WINEPREFIX"
  wtool cmd /c exit < /dev/null > /dev/null 2>&1 || fail "the prefix $1 could not be created"
}
# Our keys and values below HKLM\Software\Classes (both views), as "key|name|value" lines
# sorted, read from regedit's export.
ours='karvex\.|CB278088-7BFA|CF694A61-768E|52E6875D-DD46|C2595721-CD1C|F5039ACE-61F0|99C88674-6F6A|73E00504-7A1D|A0318AFF-2CF0'
classes_of_ours() {
  wtool regedit /E "$(win "$work/export.reg")" 'HKEY_LOCAL_MACHINE\Software\Classes'
  iconv -f UTF-16 -t UTF-8 "$work/export.reg" | tr -d '\r' | awk -v ours="$ours" '
    /^\[/ { key = substr($0, 2, length($0) - 2); mine = (tolower(key) ~ tolower(ours)); next }
    mine && /^@=/ { print key "|@|" substr($0, 3) }
    mine && /^"/ { i = index($0, "\"="); print key "|" substr($0, 1, i) "|" substr($0, i + 2) }' \
    | sort
}
# Everything of ours anywhere in the registry (the classes, the installed programs' entry).
anything_of_ours() {
  local root
  for root in HKEY_LOCAL_MACHINE HKEY_CURRENT_USER; do
    wtool regedit /E "$(win "$work/$root.reg")" "$root"
    iconv -f UTF-16 -t UTF-8 "$work/$root.reg" | tr -d '\r' | grep -iE "$ours|\"Karvex\"|Program Files( \(x86\))?\\\\\\\\Karvex" || true
  done
}

# --- The reference: what the servers' own registration writes, the servers at the paths the
# package uses, the 64-bit one registered first (both share the type library's key, whose
# HELPDIR names the folder of the server registered first).
step "reference: regsvr32 of the servers in a fresh $WINEARCH prefix"
new_prefix "$work/prefix-regsvr32"
for server in "${servers[@]}"; do
  bits=${server%%|*} folder=${server#*|}
  mkdir -p "$WINEPREFIX/drive_c/$folder/Karvex"
  cp "$(build_of "$bits")/bin/prjKarvexECase.dll" "$WINEPREFIX/drive_c/$folder/Karvex/"
  "$(runner_of "$bits")" "$(regsvr32_of "$bits")" /s "C:\\$folder\\Karvex\\prjKarvexECase.dll" \
    || fail "the $bits-bit regsvr32 failed"
done
classes_of_ours > "$work/regsvr32.keys"
[ "$(wc -l < "$work/regsvr32.keys")" -gt 50 ] || fail "regsvr32 wrote only $(wc -l < "$work/regsvr32.keys") values"
if [ "$arch" = x64 ]; then
  grep -qi 'Wow6432Node\\CLSID\\{CB278088-7BFA-4D28-AE22-B6DD297FF88D}\\InprocServer32|@|"C:\\\\Program Files (x86)' \
    "$work/regsvr32.keys" || fail "the reference has no 32-bit view"
fi
wineserver -k 2>/dev/null || true

# --- The installation: an older package first, then this one over it.
step "fresh $WINEARCH prefix: msiexec /i of version $older"
new_prefix "$work/prefix-msi"
drive_c=$WINEPREFIX/drive_c
wtool msiexec /i "$(win "$other_msi")" /qn > /dev/null 2>&1 && fail "$(basename "$other_msi") installed on $WINEARCH"
[ -z "$(find "$drive_c"/Program* -maxdepth 1 -iname karvex)" ] || fail "the refused package left files"
echo "$(basename "$other_msi") refuses this Windows"
wtool msiexec /i "$(win "$old_msi")" /qn || fail "msiexec /i of version $older failed"
# The installed programs' entries of the upgrade code's products.
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
installed_products() {
  wtool reg query "$uninstall_key" /s 2>/dev/null | tr -d '\r' | awk '
    /^HKEY/ { key = $0 } /DisplayName +REG_SZ +Karvex$/ { print key }'
}
display_version() { wtool reg query "$1" /v DisplayVersion 2>/dev/null | tr -d '\r' | awk '/DisplayVersion/ { print $3 }'; }
[ "$(installed_products | wc -l)" = 1 ] || fail "version $older is not one installed program"
[ "$(display_version "$(installed_products)")" = "$older" ] || fail "the installed program is not version $older"
# The site puts its own system data file into each component folder.
for server in "${servers[@]}"; do
  printf 'system data of the site, %s-bit folder\r\n' "${server%%|*}" > "$drive_c/${server#*|}/Karvex/SYSINFO.DAT"
done
sysinfo_kept() {
  local server
  for server in "${servers[@]}"; do
    grep -q "${server%%|*}-bit folder" "$drive_c/${server#*|}/Karvex/SYSINFO.DAT" 2> /dev/null || return 1
  done
}

step "msiexec /i of version $version: a major upgrade in place"
wtool msiexec /i "$(win "$msi")" /qn || fail "msiexec /i of version $version failed"
products=$(installed_products)
[ "$(wc -l <<< "$products")" = 1 ] || fail "after the upgrade the installed programs hold: $products"
[ "$(display_version "$products")" = "$version" ] || fail "the installed program is not version $version"
grep -qiF "$(product_code "$msi")" <<< "$products" || fail "the installed program is not this package's product"
wtool reg query "$products" /v DisplayIcon > /dev/null 2>&1 && fail "the installed programs' entry has an icon"
echo "one installed program: Karvex $version ($products)"
wtool msiexec /i "$(win "$old_msi")" /qn > /dev/null 2>&1 && fail "version $older installed over $version"
[ "$(installed_products)" = "$products" ] && [ "$(display_version "$products")" = "$version" ] \
  || fail "the refused downgrade changed the installed programs: $(installed_products)"
[ -f "$drive_c/${servers[0]#*|}/Karvex/prjKarvexECase.dll" ] || fail "the refused downgrade removed files"
echo "version $older refuses to install over $version"
# karvex.exe of the machine's own bitness, in the first folder.
command_folder=$drive_c/${servers[0]#*|}/Karvex
for server in "${servers[@]}"; do
  bits=${server%%|*} folder=$drive_c/${server#*|}/Karvex
  for f in prjKarvexECase.dll KQSCRUB.DAT; do [ -f "$folder/$f" ] || fail "not installed: $folder/$f"; done
  cmp -s "$folder/KQSCRUB.DAT" "$(build_of "$bits")/bin/KQSCRUB.DAT" || fail "$folder/KQSCRUB.DAT is not the build's"
  objdump -h "$folder/prjKarvexECase.dll" | grep -q '\.debug_info' && fail "the installed $bits-bit server is not stripped"
  objdump -h "$folder/prjKarvexECase.dll" | grep -q '\.gnu_debuglink' || fail "the installed $bits-bit server names no debug file"
  if [ "$folder" != "$command_folder" ]; then
    [ ! -e "$folder/karvex.exe" ] || fail "karvex.exe was put in $folder"
  fi
done
[ -f "$command_folder/karvex.exe" ] || fail "karvex.exe is not in $command_folder"
sysinfo_kept || fail "the upgrade changed the site's SYSINFO.DAT"
echo "installed: $(cd "$drive_c" && find Program\ Files*/Karvex -type f -printf '%p (%s bytes)  ')"

step "the registry keys equal what regsvr32 writes"
classes_of_ours > "$work/msi.keys"
# The package writes HELPDIR as the folder's directory property, which ends in a backslash.
sed -i 's/\(\\HELPDIR|@|".*\)\\\\"$/\1"/' "$work/msi.keys"
diff "$work/regsvr32.keys" "$work/msi.keys" > "$work/keys.diff" \
  || fail "the package's keys differ from regsvr32's: $(head -20 "$work/keys.diff")"
echo "$(wc -l < "$work/msi.keys") values, the same as regsvr32 writes"

# --- The hosts: each cscript creates the controls by name and gets the server of its bitness.
"$karvex" demo "$work/company" > /dev/null
company_win=$(win "$work/company")
export KXTEMP
KXTEMP="$(win "$work/tmp")\\"
mkdir -p "$work/tmp"
for server in "${servers[@]}"; do
  bits=${server%%|*} folder=$drive_c/${server#*|}/Karvex folder_win="C:\\${server#*|}\\Karvex"
  step "$bits-bit cscript: the host sequence with the installed server"
  out=$work/out$bits
  mkdir -p "$out"
  WINEDEBUG=+loaddll "$(runner_of "$bits")" "$(cscript_of "$bits")" //nologo \
    "$(win "$source_dir/tests/com/host_sequence.vbs")" "$company_win" "$(win "$out")" \
    > "$out/script.txt" 2> "$out/loaddll.txt" || true
  tr -d '\r' < "$out/script.txt" > "$out/script.clean" && mv "$out/script.clean" "$out/script.txt"
  grep -qx 'script: done' "$out/script.txt" || fail "the $bits-bit script did not finish: $(tail -5 "$out/script.txt")"
  grep -qxF 'Scrubber Execute: 0' "$out/script.txt" || fail "the $bits-bit Scrubber did not scrub"
  loaded=$(grep -i 'prjKarvexECase' "$out/loaddll.txt" | grep -io 'Loaded L"[^"]*"' | sort -u)
  echo "loaded: $loaded"
  [ "$(wc -l <<< "$loaded")" = 1 ] || fail "the $bits-bit host loaded: $loaded"
  grep -qiF "${folder_win//\\/\\\\}\\\\prjKarvexECase.dll" <<< "$loaded" \
    || fail "the $bits-bit host did not load the server of $folder_win"
  # AddData(0) packs the SYSINFO.DAT of the loaded server's folder.
  7z x -pbrindle -o"$out/picked" "$out/script-picker.zip" > /dev/null || fail "7z cannot open the $bits-bit Picker's archive"
  cmp -s "$out/picked/SYSINFO.DAT" "$folder/SYSINFO.DAT" || fail "the $bits-bit Picker packed another SYSINFO.DAT"
  7z x -pbrindle -o"$out/scrubbed" "$out/script-scrubber.zip" > /dev/null || fail "7z cannot open the $bits-bit Scrubber's archive"
  # The Linux build's scrub with the installed rules file.
  KARVEX_COMPONENT_DIR=$folder "$karvex" scrub "$work/company|001" --into "$work/reference$bits" > /dev/null
  diff -r -x 'KXIDX.*' -x SYSINFO.DAT "$work/reference$bits" "$out/scrubbed" \
    || fail "the $bits-bit installed server scrubs differently from the Linux build"
  echo "the $bits-bit server's scrubbed files equal the Linux build's: $(ls "$out/scrubbed" | wc -l) files"
done

step "karvex.exe from Program Files"
command_win="C:\\${servers[0]#*|}\\Karvex\\karvex.exe"
wtool "$command_win" --version > "$work/version.txt" 2>&1 || fail "karvex.exe --version failed"
grep -qF "$version" "$work/version.txt" || fail "karvex.exe does not print $version: $(cat "$work/version.txt")"
wtool "$command_win" rules show > "$work/rules.txt" 2>&1 || fail "karvex.exe rules show failed"
cmp -s <(tr -d '\r' < "$work/rules.txt") <("$karvex" rules show) || fail "karvex.exe reads other rules"
echo "karvex.exe runs and reads the installed KQSCRUB.DAT"

step "msiexec /x: nothing of ours is left but the site's SYSINFO.DAT"
wtool msiexec /x "$(win "$msi")" /qn || fail "msiexec /x failed"
left=$(cd "$drive_c" && find Program\ Files*/Karvex -mindepth 1 ! -name SYSINFO.DAT 2>/dev/null || true)
[ -z "$left" ] || fail "msiexec /x left: $left"
sysinfo_kept || fail "msiexec /x removed or changed the site's SYSINFO.DAT"
[ -z "$(installed_products)" ] || fail "the installed programs still hold Karvex"
left=$(anything_of_ours)
[ -z "$left" ] || fail "the registry still holds: $(head -10 <<< "$left")"
echo "no file and no key of ours is left; SYSINFO.DAT stays"
passed=true
echo "msi ($arch): all steps passed"
