#!/usr/bin/env bash
# Signing of the Windows files when the site has a certificate: a certificate the test makes
# (its key protected by a passphrase), the packages made with it, every shipped program and
# both packages verified by osslsigncode:
#   sign_test.sh SOURCE_DIR WIN64_BUILD WIN32_BUILD WORK
set -euo pipefail
usage="usage: sign_test.sh SOURCE_DIR WIN64_BUILD WIN32_BUILD WORK"
source_dir=$(realpath "${1:?$usage}")
win64_build=$(realpath "${2:?$usage}")
win32_build=$(realpath "${3:?$usage}")
work=${4:?$usage}
rm -rf "$work" && mkdir -p "$work"
work=$(realpath "$work")

fail() { echo "FAILED: $*"; exit 1; }
step() { echo "== $*"; }
version=$(. "$win64_build/karvex-package.env" && echo "$KARVEX_VERSION")

step "a code-signing certificate with a passphrase-protected key"
passphrase="test-passphrase-$$-$RANDOM"
openssl req -x509 -newkey rsa:2048 -sha256 -days 2 -subj "/CN=Karvex test signing" \
  -addext "extendedKeyUsage=codeSigning" -keyout "$work/key.pem" -out "$work/cert.pem" \
  -passout fd:3 3<<< "$passphrase" > "$work/openssl.log" 2>&1 || { cat "$work/openssl.log"; fail "openssl req failed"; }
grep -q 'ENCRYPTED' "$work/key.pem" || fail "the test key is not encrypted"

step "make-msi.sh with KARVEX_SIGN_CERT, KARVEX_SIGN_KEY and KARVEX_SIGN_PASS"
KARVEX_SIGN_CERT=$work/cert.pem KARVEX_SIGN_KEY=$work/key.pem KARVEX_SIGN_PASS=$passphrase \
  bash "$source_dir/packaging/windows/make-msi.sh" "$win64_build" "$win32_build" "$work/dist" \
  > "$work/make.log" 2>&1 || { cat "$work/make.log"; fail "make-msi.sh failed"; }
cat "$work/make.log"
grep -qF "$passphrase" "$work/make.log" && fail "the passphrase was printed"
grep -rqF "$passphrase" "$work/dist" && fail "the passphrase was stored in the output"

# osslsigncode verify against the test's certificate as the trusted root.
verify() {
  osslsigncode verify -CAfile "$work/cert.pem" -in "$1" > "$work/verify.log" 2>&1
}
step "osslsigncode verify: both packages and every program in them"
for arch in x64 x86; do
  msi=$work/dist/karvex-$version-$arch.msi
  verify "$msi" || { cat "$work/verify.log"; fail "$(basename "$msi") does not verify"; }
  grep -q 'CN=Karvex test signing' "$work/verify.log" || fail "$(basename "$msi") is not signed by the test's certificate"
  echo "$(basename "$msi"): signature verified"
  mkdir -p "$work/extract-$arch"
  (cd "$work/extract-$arch" && msiextract "$msi" > /dev/null)
  programs=$(find "$work/extract-$arch" -type f \( -name '*.dll' -o -name '*.exe' \) | sort)
  expected=2
  [ "$arch" = x64 ] && expected=3
  [ "$(wc -l <<< "$programs")" = "$expected" ] || fail "$(basename "$msi") holds: $programs"
  while read -r program; do
    verify "$program" || { cat "$work/verify.log"; fail "${program#"$work"/} does not verify"; }
    echo "${program#"$work/extract-$arch/"}: signature verified"
  done <<< "$programs"
done

step "a changed byte breaks the signature"
program=$(find "$work/extract-x64" -name prjKarvexECase.dll | head -n1)
cp "$program" "$work/tampered.dll"
printf 'X' | dd of="$work/tampered.dll" bs=1 seek=4096 conv=notrunc status=none
verify "$work/tampered.dll" && fail "a changed DLL still verifies"
echo "the changed DLL does not verify"

step "without a certificate nothing is signed"
env -u KARVEX_SIGN_CERT -u KARVEX_SIGN_KEY -u KARVEX_SIGN_PASS \
  bash "$source_dir/packaging/windows/make-msi.sh" "$win64_build" "$win32_build" "$work/unsigned" > /dev/null
verify "$work/unsigned/karvex-$version-x64.msi" && fail "the package is signed without a certificate"
grep -qi 'signature' "$work/verify.log" || fail "osslsigncode gave no reason: $(cat "$work/verify.log")"
echo "unsigned without KARVEX_SIGN_CERT and KARVEX_SIGN_KEY"
# A certificate without its key is a mistake: no unsigned package is made from it.
if env -u KARVEX_SIGN_KEY KARVEX_SIGN_CERT="$work/cert.pem" \
     bash "$source_dir/packaging/windows/make-msi.sh" "$win64_build" "$win32_build" "$work/half" \
     > "$work/half.log" 2>&1; then
  fail "make-msi.sh made packages with a certificate and no key"
fi
grep -q 'set both KARVEX_SIGN_CERT and KARVEX_SIGN_KEY' "$work/half.log" || fail "no reason given: $(cat "$work/half.log")"
[ -z "$(find "$work/half" -name '*.msi' 2>/dev/null)" ] || fail "packages were made with a certificate and no key"
echo "a certificate without a key fails the packaging"
# The debug files (some hundred MB) are not what this test is about.
rm -rf "$work/dist/debug" "$work/unsigned/debug"
echo "sign: all steps passed"
