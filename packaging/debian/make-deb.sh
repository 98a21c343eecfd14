#!/usr/bin/env bash
# The Debian packages of a Linux build, from its `cmake --install` tree (prefix /usr):
#   make-deb.sh BUILD_DIR OUT_DIR
# makes in OUT_DIR
#   karvex_VERSION_ARCH.deb      the command, the component library, KQSCRUB.DAT (a conffile)
#   karvex-qt_VERSION_ARCH.deb   the Qt view of the selection dialog (the only part that needs Qt)
#   karvex-dbg_VERSION_ARCH.deb  the debug information of both, below /usr/lib/debug
# and prints their paths. The dependencies come from dpkg-shlibdeps, plus the libzip package:
# the component loads libzip by its soname the first time it packs, so no ELF header names it.
set -euo pipefail
build=$(realpath "${1:?usage: make-deb.sh BUILD_DIR OUT_DIR}")
out=${2:?usage: make-deb.sh BUILD_DIR OUT_DIR}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
out=$(realpath "$out")

# shellcheck disable=SC1091
. "$build/karvex-package.env"
version=$KARVEX_VERSION
arch=$(dpkg --print-architecture)
maintainer="Karvex <karvex@localhost>"

work=$(mktemp -d "${TMPDIR:-/tmp}/karvex-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT

for component in runtime qt debug; do
  DESTDIR=$work/$component cmake --install "$build" --prefix /usr --component "$component" \
    > "$work/install-$component.log" || { cat "$work/install-$component.log" >&2; exit 1; }
done

# The package whose library file is `soname` on this machine, with the lower bound its shlibs
# file states ("libzip 4 libzip4 (>= 1.7.3)" gives "libzip4 (>= 1.7.3)").
package_of_soname() {
  local soname=$1 file owner shlibs
  file=$(/sbin/ldconfig -p | awk -v s="$soname" '$1 == s { print $NF; exit }')
  [ -n "$file" ] || { echo "make-deb.sh: $soname is not installed on this machine" >&2; exit 1; }
  owner=$(dpkg -S "$(realpath "$file")" 2>/dev/null | head -n1 | cut -d: -f1) || true
  [ -n "$owner" ] || owner=$(dpkg -S "$file" | head -n1 | cut -d: -f1)
  shlibs=$(cat /var/lib/dpkg/info/"$owner".shlibs /var/lib/dpkg/info/"$owner":"$arch".shlibs \
           2>/dev/null | awk -v n="${soname%%.so*}" -v v="${soname##*.so.}" \
             '$1 == n && $2 == v { $1 = ""; $2 = ""; sub(/^ +/, ""); print; exit }')
  echo "${shlibs:-$owner}"
}

# dpkg-shlibdeps wants a source tree's debian/control; the libraries of our own package are
# found in the component folder of the tree being packed.
shlibdeps() {
  local root=$1; shift
  mkdir -p "$work/src/debian"
  printf 'Source: karvex\n\nPackage: karvex\nArchitecture: any\n' > "$work/src/debian/control"
  local args=()
  for f in "$@"; do args+=("-e$root/$f"); done
  (cd "$work/src" && dpkg-shlibdeps -O --ignore-missing-info -l"$work/runtime/usr/$KARVEX_INSTALL_DIR" \
     "${args[@]}" 2>/dev/null) | sed -n 's/^shlibs:Depends=//p'
}

dir=usr/$KARVEX_INSTALL_DIR
# The rules file is the site's to change (karvex rules build -o): a conffile in /etc/karvex,
# which an upgrade keeps when it was changed and a purge removes, found through a link in the
# component folder. The link is relative so that an unpacked tree (dpkg -x, dpkg --root) reads
# its own rules.
mkdir -p "$work/runtime/etc/karvex"
mv "$work/runtime/$dir/KQSCRUB.DAT" "$work/runtime/etc/karvex/KQSCRUB.DAT"
ln -s "$(realpath -m --relative-to="/$dir" /etc/karvex/KQSCRUB.DAT)" "$work/runtime/$dir/KQSCRUB.DAT"
runtime_depends=$(shlibdeps "$work/runtime" "$dir/karvex" "$dir/libkarvex.so.$version")
runtime_depends="$runtime_depends, $(package_of_soname "$KARVEX_LIBZIP_SONAME")"
qt_depends="karvex (= $version), $(shlibdeps "$work/qt" "$dir/libkarvex-qt.so")"

# pack NAME ROOT SECTION DEPENDS [EXTRA-CONTROL-LINE] SUMMARY DESCRIPTION
pack() {
  local name=$1 root=$2 section=$3 depends=$4 extra=$5 summary=$6 description=$7
  mkdir -p "$root/DEBIAN" "$root/usr/share/doc/$name"
  cp "$here/copyright" "$root/usr/share/doc/$name/copyright"
  chmod 644 "$root/usr/share/doc/$name/copyright"
  local size
  size=$(du -sk --exclude=DEBIAN "$root" | cut -f1)
  {
    echo "Package: $name"
    echo "Version: $version"
    echo "Architecture: $arch"
    echo "Maintainer: $maintainer"
    echo "Installed-Size: $size"
    echo "Depends: $depends"
    [ -z "$extra" ] || echo "$extra"
    echo "Section: $section"
    echo "Priority: optional"
    echo "Description: $summary"
    sed 's/^/ /' <<< "$description"
  } > "$root/DEBIAN/control"
  if [ -d "$root/etc" ]; then
    (cd "$root" && find etc -type f | sed 's|^|/|' | sort) > "$root/DEBIAN/conffiles"
  fi
  local deb=$out/${name}_${version}_${arch}.deb
  dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" > /dev/null
  echo "$deb"
}

pack karvex "$work/runtime" mail "$runtime_depends" "Recommends: karvex-qt (= $version)" \
  "attaches accounting company data to support messages" \
  "The karvex command and the Karvex component library: attach a company's data files,
as they are (Picker) or with their confidential fields scrubbed (Scrubber), to a
support message as one password-protected ZIP archive, list the companies of a
folder, and check what a scrubbed attachment still holds."
pack karvex-qt "$work/qt" mail "$qt_depends" "" \
  "Qt view of the Karvex company selection dialog" \
  "The window in which a person picks the company to attach. The component library
loads it only when the dialog is shown."
pack karvex-dbg "$work/debug" debug "karvex (= $version)" "" \
  "debug information for Karvex" \
  "The debug information of the karvex command, the component library and its Qt
view, for the analysis of a crash."
