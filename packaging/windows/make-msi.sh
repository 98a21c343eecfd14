#!/usr/bin/env bash
# The Windows installers, from the `cmake --install` trees of both Windows builds:
#   make-msi.sh [--version VERSION] WIN64_BUILD WIN32_BUILD OUT_DIR
# makes in OUT_DIR
#   karvex-VERSION-x64.msi  for 64-bit Windows: the 64-bit server into Program Files\Karvex and
#                           the 32-bit one into Program Files (x86)\Karvex (a 32-bit host loads
#                           only a server of its own bitness), each with its KQSCRUB.DAT, and
#                           the 64-bit karvex.exe
#   karvex-VERSION-x86.msi  for 32-bit Windows: the 32-bit server and karvex.exe
#   debug/win64/, debug/win32/  the debug files of the shipped (stripped) programs
# and prints their paths. One package cannot serve both: an x64 package does not install on
# 32-bit Windows, and an x86 package cannot write the 64-bit view.
#
# The classes, ProgIDs, type library and interfaces are written through the installer's own
# Registry table, in the view of each server's bitness, with the keys and values the server's
# DllRegisterServer writes (src/com/registration.cc and the type library's registration;
# tests/packaging/msi_test.sh compares the two under Wine). Per-machine install; a major
# upgrade replaces any older version in place (both packages share one upgrade code, so the
# x64 package also replaces the x86 one); SYSINFO.DAT, the site's own file, is never written
# or removed.
#
# With KARVEX_SIGN_CERT and KARVEX_SIGN_KEY set, the programs and the packages are signed
# (packaging/windows/sign.sh).
#
# --version gives the packages another version than the build's (the upgrade test makes an
# older package from the same files).
set -euo pipefail
version=
if [ "${1:-}" = --version ]; then version=$2; shift 2; fi
usage="usage: make-msi.sh [--version VERSION] WIN64_BUILD WIN32_BUILD OUT_DIR"
win64_build=$(realpath "${1:?$usage}")
win32_build=$(realpath "${2:?$usage}")
out=${3:?$usage}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
out=$(realpath "$out")

# A fact of a build (karvex-package.env, written by its configure).
fact() { (. "$1/karvex-package.env" && eval "echo \"\$$2\""); }
[ "$(fact "$win64_build" KARVEX_TARGET_BITS)" = 64 ] \
  || { echo "make-msi.sh: $win64_build is not a 64-bit Windows build" >&2; exit 1; }
[ "$(fact "$win32_build" KARVEX_TARGET_BITS)" = 32 ] \
  || { echo "make-msi.sh: $win32_build is not a 32-bit Windows build" >&2; exit 1; }
[ "$(fact "$win64_build" KARVEX_VERSION)" = "$(fact "$win32_build" KARVEX_VERSION)" ] \
  || { echo "make-msi.sh: the two builds are of different versions" >&2; exit 1; }
[ -n "$version" ] || version=$(fact "$win64_build" KARVEX_VERSION)
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "make-msi.sh: bad version $version" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/karvex-msi.XXXXXX")
trap 'rm -rf "$work"' EXIT

signing=false
if [ -n "${KARVEX_SIGN_CERT:-}" ] && [ -n "${KARVEX_SIGN_KEY:-}" ]; then
  signing=true
elif [ -n "${KARVEX_SIGN_CERT:-}${KARVEX_SIGN_KEY:-}" ]; then
  # Half a signing setup is a mistake, not a request for unsigned packages.
  echo "make-msi.sh: set both KARVEX_SIGN_CERT and KARVEX_SIGN_KEY to sign" >&2
  exit 1
fi

# Each build's shipped files, stripped, and their debug files.
for bits in 64 32; do
  build=$win64_build
  [ "$bits" = 32 ] && build=$win32_build
  for component in runtime debug; do
    cmake --install "$build" --prefix "$work/win$bits" --component "$component" \
      > "$work/install-$bits-$component.log" || { cat "$work/install-$bits-$component.log" >&2; exit 1; }
  done
  for f in prjKarvexECase.dll karvex.exe KQSCRUB.DAT; do
    [ -f "$work/win$bits/$f" ] || { echo "make-msi.sh: the win$bits build installs no $f" >&2; exit 1; }
  done
  rm -rf "$out/debug/win$bits" && mkdir -p "$out/debug/win$bits"
  cp "$work/win$bits/.debug/"* "$out/debug/win$bits/"
  if $signing; then
    "$here/sign.sh" "$work/win$bits/prjKarvexECase.dll" "$work/win$bits/karvex.exe"
  fi
done

# A GUID named by a text (a name-based UUID, version 5 layout): the same version of a package
# always gets the same product code, and every other version another one.
name_guid() {
  local h
  h=$(printf 'karvex-msi:%s' "$1" | sha1sum | cut -c1-32 | tr a-f A-F)
  local variant
  variant=$(printf '%X' $(( (16#${h:16:1} & 3) | 8 )))
  echo "${h:0:8}-${h:8:4}-5${h:13:3}-${variant}${h:17:3}-${h:20:12}"
}

# The upgrade code never changes: it is what makes a newer package replace an older one.
upgrade_code=83E9764E-7A56-4174-83A8-6652714C0980
manufacturer=Karvex
library=52E6875D-DD46-41EF-9FE5-91368458C067
library_name="Karvex attachment controls"
library_version=1.0
# The type library's flags as RegisterTypeLib writes them (LIBFLAG_FHASDISKIMAGE).
library_flags=8
# ProgID, versioned ProgID, description, CLSID: the server's class table (src/com/controls.cc).
classes=(
  "Karvex.Picker|Karvex.Picker.1|Karvex Picker|CB278088-7BFA-4D28-AE22-B6DD297FF88D"
  "Karvex.Scrubber|Karvex.Scrubber.1|Karvex Scrubber|CF694A61-768E-4B91-8B67-F5D9F554192A"
)
# The interfaces of the type library (src/com/karvex.idl) and their marshaller: the automation
# marshaller for dual interfaces, the dispatch one for dispinterfaces.
automation=00020424-0000-0000-C000-000000000046
dispatch=00020420-0000-0000-C000-000000000046
interfaces=(
  "C2595721-CD1C-471D-A052-88F09744974B|IAttachmentHolder|$automation"
  "F5039ACE-61F0-47FB-9D8F-9C2597364147|_Picker|$automation"
  "73E00504-7A1D-45CC-99A8-46BFC3445899|__Picker|$dispatch"
  "99C88674-6F6A-42F5-8071-D59AD61A4AFB|_Scrubber|$automation"
  "A0318AFF-2CF0-43C3-9DF7-08ED46C425D5|__Scrubber|$dispatch"
)

xml() { sed 's/&/\&amp;/g; s/</\&lt;/g; s/>/\&gt;/g; s/"/\&quot;/g' <<< "$1"; }
value() {  # KEY NAME VALUE, below HKLM\Software\Classes; NAME empty for the default value
  local name=""
  [ -z "$2" ] || name=" Name=\"$(xml "$2")\""
  echo "          <RegistryValue Root=\"HKLM\" Key=\"Software\\Classes\\$(xml "$1")\"$name Type=\"string\" Value=\"$(xml "$3")\"/>"
}

# The registration of one server (FILE_ID its File, SYSKIND win64 or win32) in the view of the
# component it is written in. The ProgIDs and the type library's key are shared by both views
# (Windows 7 and later): one server of a package writes the ProgIDs and the HELPDIR (the one
# the server's own registration leaves, the folder of the server registered first); both
# write the same name and flags of the type library.
server_registry() {
  local file_id=$1 syskind=$2 shared=$3
  local entry prog_id versioned description clsid class_key
  for entry in "${classes[@]}"; do
    IFS='|' read -r prog_id versioned description clsid <<< "$entry"
    class_key="CLSID\\{$clsid}"
    if [ -n "$shared" ]; then
      value "$prog_id" "" "$description"
      value "$prog_id\\CLSID" "" "{$clsid}"
      value "$prog_id\\CurVer" "" "$versioned"
      value "$versioned" "" "$description"
      value "$versioned\\CLSID" "" "{$clsid}"
    fi
    value "$class_key" "" "$description"
    value "$class_key\\InprocServer32" "" "[#$file_id]"
    value "$class_key\\InprocServer32" ThreadingModel Apartment
    value "$class_key\\ProgID" "" "$versioned"
    value "$class_key\\VersionIndependentProgID" "" "$prog_id"
    value "$class_key\\TypeLib" "" "{$library}"
    value "$class_key\\Version" "" "$library_version"
    # An empty text, as the server writes it: a property nobody sets formats to "".
    value "$class_key\\Programmable" "" "[KARVEX_EMPTY]"
  done
  local lib_key="TypeLib\\{$library}\\$library_version"
  value "$lib_key" "" "$library_name"
  value "$lib_key\\FLAGS" "" "$library_flags"
  value "$lib_key\\0\\$syskind" "" "[#$file_id]"
  [ -z "$shared" ] || value "$lib_key\\HELPDIR" "" "[$shared]"
  local iid name marshaller
  for entry in "${interfaces[@]}"; do
    IFS='|' read -r iid name marshaller <<< "$entry"
    value "Interface\\{$iid}" "" "$name"
    value "Interface\\{$iid}\\ProxyStubClsid" "" "{$marshaller}"
    value "Interface\\{$iid}\\ProxyStubClsid32" "" "{$marshaller}"
    value "Interface\\{$iid}\\TypeLib" "" "{$library}"
    value "Interface\\{$iid}\\TypeLib" Version "$library_version"
  done
}

# The files of one component folder: SERVER_GUID RULES_GUID COMMAND_GUID (empty: no command)
# DIR_ID BITS WIN64 SHARED (the folder's DIR_ID when this server writes the shared keys).
folder_components() {
  local server_guid=$1 rules_guid=$2 command_guid=$3 dir=$4 bits=$5 win64=$6 shared=$7
  # wixl takes sources relative to the folder it runs in.
  local src=win$bits
  cat <<EOF
        <Component Id="Server$bits" Guid="{$server_guid}" Win64="$win64">
          <File Id="Server$bits" Name="prjKarvexECase.dll" Source="$src/prjKarvexECase.dll" KeyPath="yes"/>
$(server_registry "Server$bits" "win$bits" "$shared")
        </Component>
        <Component Id="Rules$bits" Guid="{$rules_guid}" Win64="$win64">
          <File Id="Rules$bits" Name="KQSCRUB.DAT" Source="$src/KQSCRUB.DAT" KeyPath="yes"/>
        </Component>
EOF
  [ -n "$command_guid" ] || return 0
  cat <<EOF
        <Component Id="Command$bits" Guid="{$command_guid}" Win64="$win64">
          <File Id="Command$bits" Name="karvex.exe" Source="$src/karvex.exe" KeyPath="yes"/>
        </Component>
EOF
}

# product ARCH CONDITION CONDITION_MESSAGE DIRECTORIES FEATURE_REFS
product() {
  local arch=$1 condition=$2 message=$3 directories=$4 refs=$5
  cat <<EOF
<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="{$(name_guid "$arch-$version")}" Name="Karvex" Language="1033" Version="$version"
           Manufacturer="$manufacturer" UpgradeCode="{$upgrade_code}">
    <Package InstallerVersion="500" Compressed="yes" InstallScope="perMachine"
             Description="Karvex $version" Comments="Karvex attachment controls (Karvex.Picker, Karvex.Scrubber) and the karvex command"/>
    <Condition Message="$(xml "$message")">$(xml "$condition")</Condition>
    <MajorUpgrade DowngradeErrorMessage="A newer version of Karvex is already installed."/>
    <Media Id="1" Cabinet="karvex.cab" EmbedCab="yes"/>
    <Property Id="ARPNOMODIFY" Value="1"/>
    <Property Id="ARPCOMMENTS" Value="Karvex attachment controls and the karvex command"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
$directories
    </Directory>
    <Feature Id="Karvex" Title="Karvex" Level="1">
$refs
    </Feature>
  </Product>
</Wix>
EOF
}

refs() { for c in "$@"; do echo "      <ComponentRef Id=\"$c\"/>"; done; }

x64_dirs=$(cat <<EOF
      <Directory Id="ProgramFiles64Folder">
        <Directory Id="INSTALLDIR64" Name="Karvex">
$(folder_components DB1402F8-C9D1-4595-AA67-CBA885559DCC 9C1473E4-DC07-4C0C-90EA-99753A6A9EAA \
    55355624-CFED-408A-AD9C-D9CA3DB566FB INSTALLDIR64 64 yes INSTALLDIR64)
        </Directory>
      </Directory>
      <Directory Id="ProgramFilesFolder">
        <Directory Id="INSTALLDIR32" Name="Karvex">
$(folder_components FEF76E09-26F9-4743-9848-F8AA7C4BD989 678E7493-BACA-41CB-AD1B-85B11A745418 \
    "" INSTALLDIR32 32 no "")
        </Directory>
      </Directory>
EOF
)
x86_dirs=$(cat <<EOF
      <Directory Id="ProgramFilesFolder">
        <Directory Id="INSTALLDIR32" Name="Karvex">
$(folder_components 5FB88587-2905-4DF5-878B-35D41B1425B7 EB6BA559-6963-4D6E-889E-E7791F88A866 \
    1C950ACE-4223-4D48-AF48-BE968B5C48F3 INSTALLDIR32 32 no INSTALLDIR32)
        </Directory>
      </Directory>
EOF
)

product x64 "VersionNT64" "This package is for 64-bit Windows; install karvex-$version-x86.msi." \
  "$x64_dirs" "$(refs Server64 Rules64 Command64 Server32 Rules32)" > "$work/karvex-x64.wxs"
product x86 "NOT VersionNT64" \
  "This package is for 32-bit Windows; on 64-bit Windows install karvex-$version-x64.msi, which holds both servers." \
  "$x86_dirs" "$(refs Server32 Rules32 Command32)" > "$work/karvex-x86.wxs"

for arch in x64 x86; do
  msi=$out/karvex-$version-$arch.msi
  (cd "$work" && wixl -a "$arch" -o "$msi" "karvex-$arch.wxs")
  if $signing; then "$here/sign.sh" "$msi"; fi
  echo "$msi"
done
echo "$out/debug"
