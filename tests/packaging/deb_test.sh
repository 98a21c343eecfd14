#!/usr/bin/env bash
# The Debian packages of the Linux build, made, inspected, installed by dpkg into a scratch root
# (its own dpkg database; the machine's is never touched), used from there and removed:
#   deb_test.sh SOURCE_DIR BUILD_DIR WORK
# Every step prints what it checks; the first failure ends the test.
set -euo pipefail
source_dir=$(realpath "${1:?usage: deb_test.sh SOURCE_DIR BUILD_DIR WORK}")
build=$(realpath "$2")
work=$3
rm -rf "$work" && mkdir -p "$work"
work=$(realpath "$work")

fail() { echo "FAILED: $*"; exit 1; }
step() { echo "== $*"; }
# shellcheck disable=SC1091
. "$build/karvex-package.env"
version=$KARVEX_VERSION
arch=$(dpkg --print-architecture)
dir=usr/$KARVEX_INSTALL_DIR

step "make-deb.sh"
bash "$source_dir/packaging/debian/make-deb.sh" "$build" "$work/dist" | tee "$work/made.txt"
deb=$work/dist/karvex_${version}_${arch}.deb
qt_deb=$work/dist/karvex-qt_${version}_${arch}.deb
dbg_deb=$work/dist/karvex-dbg_${version}_${arch}.deb
for f in "$deb" "$qt_deb" "$dbg_deb"; do
  grep -qxF "$f" "$work/made.txt" || fail "make-deb.sh did not print $f"
  [ -s "$f" ] || fail "$f was not made"
done

step "dpkg-deb -c: the files of each package"
# Paths only, for the regular files and links of each package.
contents() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||' | sort; }
expected_runtime=$(printf '%s\n' usr/bin/karvex etc/karvex/KQSCRUB.DAT "$dir/KQSCRUB.DAT" "$dir/karvex" \
  "$dir/libkarvex.so.0" "$dir/libkarvex.so.$version" usr/share/doc/karvex/copyright | sort)
[ "$(contents "$deb")" = "$expected_runtime" ] \
  || fail "karvex holds: $(contents "$deb" | tr '\n' ' ')"
[ "$(contents "$qt_deb")" = "$(printf '%s\n' "$dir/libkarvex-qt.so" usr/share/doc/karvex-qt/copyright | sort)" ] \
  || fail "karvex-qt holds: $(contents "$qt_deb" | tr '\n' ' ')"
expected_debug=$(printf '%s\n' "usr/lib/debug/$dir/karvex.debug" "usr/lib/debug/$dir/libkarvex-qt.so.debug" \
  "usr/lib/debug/$dir/libkarvex.so.$version.debug" usr/share/doc/karvex-dbg/copyright | sort)
[ "$(contents "$dbg_deb")" = "$expected_debug" ] \
  || fail "karvex-dbg holds: $(contents "$dbg_deb" | tr '\n' ' ')"
listing=$(dpkg-deb -c "$deb")
grep -qF " ./usr/bin/karvex -> ../$KARVEX_INSTALL_DIR/karvex" <<< "$listing" \
  || fail "/usr/bin/karvex is not a relative link to the command in the component folder"
grep -qF " ./$dir/KQSCRUB.DAT -> $(realpath -m --relative-to="/$dir" /etc/karvex/KQSCRUB.DAT)" <<< "$listing" \
  || fail "the component folder's KQSCRUB.DAT is not a relative link to /etc/karvex/KQSCRUB.DAT"
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles > "$work/conffiles"
[ "$(cat "$work/conffiles")" = /etc/karvex/KQSCRUB.DAT ] || fail "the conffiles are: $(cat "$work/conffiles")"
echo "each package holds exactly its files"

step "dpkg-deb -I: the dependencies"
field() { dpkg-deb -f "$1" "$2"; }
depends=$(field "$deb" Depends)
qt_depends=$(field "$qt_deb" Depends)
echo "karvex Depends: $depends"
echo "karvex-qt Depends: $qt_depends"
# libzip is loaded by its soname at the first archive: no ELF header names it, the package must.
grep -q 'libzip[0-9]' <<< "$depends" || fail "karvex does not depend on libzip"
grep -q 'libdeflate' <<< "$depends" || fail "karvex does not depend on libdeflate"
grep -qi 'qt' <<< "$depends" && fail "karvex depends on Qt (only karvex-qt may)"
grep -q 'libqt6widgets' <<< "$qt_depends" || fail "karvex-qt does not depend on Qt Widgets"
grep -qF "karvex (= $version)" <<< "$qt_depends" || fail "karvex-qt does not depend on karvex $version"
[ "$(field "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
[ "$(field "$deb" Recommends)" = "karvex-qt (= $version)" ] || fail "karvex does not recommend karvex-qt"
# Every dependency is a package of this machine at a version that satisfies it: the names are
# real and the bounds not above what Debian ships.
IFS=',' read -ra clauses <<< "$depends, $qt_depends"
for clause in "${clauses[@]}"; do
  clause=$(sed 's/^ *//; s/ *$//' <<< "$clause")
  name=${clause%% *}
  [ "$name" = karvex ] && continue
  installed=$(dpkg-query -W -f='${Version}' "$name" 2>/dev/null | head -n1) \
    || fail "$name (a dependency) is no package of this machine"
  if [[ $clause =~ \(([<>=]+)\ ([^\)]+)\) ]]; then
    relation=${BASH_REMATCH[1]}
    bound=${BASH_REMATCH[2]}
    case $relation in '>=') op=ge ;; '=') op=eq ;; '<<') op=lt ;; '>>') op=gt ;; '<=') op=le ;; esac
    dpkg --compare-versions "$installed" "$op" "$bound" \
      || fail "$clause: this machine has $name $installed"
  fi
done
echo "every dependency is satisfied by this machine's packages"

step "the shipped files are stripped and name their debug files"
mkdir -p "$work/x" "$work/xdbg"
dpkg-deb -x "$deb" "$work/x"
dpkg-deb -x "$qt_deb" "$work/x"
dpkg-deb -x "$dbg_deb" "$work/xdbg"
# The CRC-32 of a file, as the debug link holds it (little-endian): gzip's trailer is the same.
crc32_le() { gzip -c < "$1" | tail -c 8 | head -c 4 | od -An -tx1 | tr -d ' \n'; }
for name in karvex "libkarvex.so.$version" libkarvex-qt.so; do
  file=$work/x/$dir/$name
  debug=$work/xdbg/usr/lib/debug/$dir/$name.debug
  sections=$(readelf -SW "$file")
  grep -q '\.debug_info' <<< "$sections" && fail "$name still holds debug information"
  grep -q '\.symtab' <<< "$sections" && fail "$name still holds its symbol table"
  readelf -SW "$debug" 2>/dev/null | grep -q '\.debug_info' || fail "$name.debug holds no debug information"
  objcopy --dump-section .gnu_debuglink="$work/link" "$file" "$work/scratch.o"
  [ "$(head -c "${#name}" "$work/link")" = "$name" ] || fail "$name's debug link names another file"
  [ "$(tail -c 4 "$work/link" | od -An -tx1 | tr -d ' \n')" = "$(crc32_le "$debug")" ] \
    || fail "$name's debug link does not match $name.debug"
  [ "$(readelf -n "$file" | grep 'Build ID')" = "$(readelf -n "$debug" 2>/dev/null | grep 'Build ID')" ] \
    || fail "$name and its debug file have different build IDs"
  echo "$name: $(stat -c %s "$file") bytes stripped, $(stat -c %s "$debug") bytes of debug information"
done

step "dpkg -i into a scratch root"
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: > "$root/var/lib/dpkg/status"
# The scratch root has none of the libraries the packages depend on (the machine's are used).
dpkg --root="$root" --force-depends -i "$deb" "$qt_deb" > "$work/dpkg-i.log" 2>&1 \
  || { cat "$work/dpkg-i.log"; fail "dpkg -i failed"; }
[ "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' karvex)" = "install ok installed" ] \
  || fail "dpkg does not call karvex installed"
karvex=$root/usr/bin/karvex
[ -x "$karvex" ] || fail "no usr/bin/karvex"
# The command finds the component library of its own tree (RUNPATH $ORIGIN through the link),
# with no library path and no component folder given.
unset LD_LIBRARY_PATH KARVEX_COMPONENT_DIR
LD_DEBUG=libs "$karvex" --version > "$work/loader.txt" 2>&1 || fail "karvex --version failed: $(tail -3 "$work/loader.txt")"
grep -qF "calling init: $root/$dir/libkarvex.so.0" "$work/loader.txt" \
  || fail "the command does not load the installed library: $(grep 'libkarvex' "$work/loader.txt" | head -3)"

# The Qt view, which the library loads from its own folder when the dialog is shown, finds the
# installed library and Qt.
plugin_libs=$(ldd "$root/$dir/libkarvex-qt.so")
grep -q 'not found' <<< "$plugin_libs" && fail "the installed Qt view misses: $(grep 'not found' <<< "$plugin_libs")"
grep -qF "$root/$dir/libkarvex.so.0" <<< "$plugin_libs" || fail "the installed Qt view does not load the installed library"

step "karvex demo and karvex attach --scrub from the installed command"
export KARVEX_DRIVES="C:=$work/c;Z:=/"
mkdir -p "$work/c" "$work/out"
"$karvex" --version | grep -qF "$version" || fail "karvex --version does not print $version"
"$karvex" demo "$work/company" > /dev/null || fail "karvex demo failed"
(cd "$work/out" && "$karvex" attach "$work/company|001" --scrub) > "$work/attach.txt" \
  || fail "karvex attach --scrub failed: $(cat "$work/attach.txt")"
cat "$work/attach.txt"
attachment=$(head -n1 "$work/attach.txt")
[ -f "$attachment" ] || fail "no attachment at $attachment"
7z x -pbrindle -o"$work/scrubbed" "$attachment" > /dev/null || fail "7z cannot open the attachment"
# The same bytes as the build's own scrub of the company.
"$build/bin/karvex" scrub "$work/company|001" --into "$work/reference" > /dev/null
diff -r -x 'KXIDX.*' "$work/reference" "$work/scrubbed" || fail "the installed command scrubs differently"
echo "the scrubbed attachment holds the build's scrub: $(ls "$work/scrubbed" | wc -l) files"
"$karvex" rules show > "$work/rules.txt"
cmp -s "$work/rules.txt" <("$build/bin/karvex" rules show) || fail "the installed rules differ from the build's"

step "the site's rules: written into the component folder, kept by a reinstall"
# The README's way of changing the rules, into the component folder's KQSCRUB.DAT: the
# conffile in /etc/karvex changes, and the command reads it.
printf 'CUST||Name|Site rule #\n' > "$work/site-rules.txt"
"$karvex" rules build "$work/site-rules.txt" -o "$root/$dir/KQSCRUB.DAT" > /dev/null 2>&1 \
  || fail "karvex rules build into the component folder failed"
[ -L "$root/$dir/KQSCRUB.DAT" ] || fail "rules build replaced the link to the conffile"
"$karvex" rules show | grep -qxF 'CUST||Name|Site rule #' || fail "the installed command reads another rules file"
cmp -s "$root/etc/karvex/KQSCRUB.DAT" "$root/$dir/KQSCRUB.DAT" || fail "the site's rules are not the conffile"
dpkg --root="$root" --force-depends -i "$deb" < /dev/null > "$work/dpkg-reinstall.log" 2>&1 \
  || { cat "$work/dpkg-reinstall.log"; fail "dpkg -i over the installed package failed"; }
"$karvex" rules show | grep -qxF 'CUST||Name|Site rule #' || fail "a reinstall replaced the site's rules"
echo "the site's rules live in /etc/karvex/KQSCRUB.DAT and survive a reinstall"

step "dpkg -r keeps only the site's rules, dpkg -P removes them too"
dpkg --root="$root" -r karvex-qt karvex > "$work/dpkg-r.log" 2>&1 || { cat "$work/dpkg-r.log"; fail "dpkg -r failed"; }
left=$(find "$root" -path "$root/var/lib/dpkg" -prune -o \( -type f -o -type l \) -print)
[ "$left" = "$root/etc/karvex/KQSCRUB.DAT" ] || fail "dpkg -r left: $left"
dpkg --root="$root" -P karvex > "$work/dpkg-p.log" 2>&1 || { cat "$work/dpkg-p.log"; fail "dpkg -P failed"; }
left=$(find "$root" -path "$root/var/lib/dpkg" -prune -o \( -type f -o -type l \) -print)
[ -z "$left" ] || fail "dpkg -P left: $left"
left_dirs=$(find "$root" -mindepth 1 -path "$root/var" -prune -o -type d -print)
[ -z "$left_dirs" ] || fail "dpkg -P left folders: $left_dirs"
echo "nothing of the packages is left"
echo "deb: all steps passed"
