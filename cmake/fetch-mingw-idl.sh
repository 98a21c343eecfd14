#!/usr/bin/env bash
# The standard .idl files (oaidl.idl, ocidl.idl, unknwn.idl, ...) that the type library
# imports, from Debian's own mingw-w64 source package (the binary packages ship none),
# unpacked into DEST. Needs a deb-src entry for the machine's archive; adds one when missing.
#   fetch-mingw-idl.sh DEST
set -euo pipefail
dest=${1:?usage: fetch-mingw-idl.sh DEST}
[ -f "$dest/oaidl.idl" ] && exit 0

"$(dirname "$0")/add-deb-src.sh" > /dev/null

download=$(mktemp -d)
trap 'rm -rf "$download"' EXIT
(cd "$download" && apt-get source --download-only mingw-w64 > /dev/null 2>&1) \
  || { echo "apt-get source mingw-w64 failed" >&2; exit 1; }
mkdir -p "$dest.part"
tar -xjf "$download"/mingw-w64_*.orig.tar.bz2 -C "$dest.part" --strip-components=3 \
  --wildcards '*/mingw-w64-headers/include/*.idl'
rm -rf "$dest" && mv "$dest.part" "$dest"
echo "Standard .idl files in $dest"
