#!/usr/bin/env bash
# Adds a deb-src entry for the machine's Debian archive when none is there, so that
# `apt-get source` works (the Windows build takes libzip, the type library the standard .idl
# files, from Debian's source packages), and brings the package lists up to date. Prints
# "added" when it added one.
set -euo pipefail
if grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  exit 0
fi
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
. /etc/os-release
echo "Adding the Debian source archive (deb-src) for apt-get source" >&2
$sudo tee /etc/apt/sources.list.d/karvex-deb-src.sources > /dev/null <<SRC
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: ${VERSION_CODENAME}
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
$sudo apt-get update >&2
echo added
