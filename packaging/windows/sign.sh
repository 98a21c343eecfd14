#!/usr/bin/env bash
# Signs Windows files (programs, DLLs, MSI packages) in place with the site's certificate:
#   sign.sh FILE...
# KARVEX_SIGN_CERT  the certificate (PEM or DER, with its chain if any)
# KARVEX_SIGN_KEY   its private key (PEM or DER)
# KARVEX_SIGN_PASS  the key's passphrase, when it has one: handed to osslsigncode through a
#                   pipe, never on a command line, in a file or in the output
# KARVEX_SIGN_TIMESTAMP_URL  an RFC 3161 time-stamping server (optional): the signature then
#                   stays valid after the certificate expires
set -euo pipefail
: "${KARVEX_SIGN_CERT:?sign.sh: KARVEX_SIGN_CERT is not set}"
: "${KARVEX_SIGN_KEY:?sign.sh: KARVEX_SIGN_KEY is not set}"
args=(-certs "$KARVEX_SIGN_CERT" -key "$KARVEX_SIGN_KEY" -h sha256 -n Karvex)
[ -z "${KARVEX_SIGN_TIMESTAMP_URL:-}" ] || args+=(-ts "$KARVEX_SIGN_TIMESTAMP_URL")
for file in "$@"; do
  signed=$file.signed
  rm -f "$signed"
  if [ -n "${KARVEX_SIGN_PASS:-}" ]; then
    osslsigncode sign "${args[@]}" -readpass <(printf '%s' "$KARVEX_SIGN_PASS") \
      -in "$file" -out "$signed" > "$signed.log" 2>&1 || { cat "$signed.log" >&2; rm -f "$signed" "$signed.log"; exit 1; }
  else
    osslsigncode sign "${args[@]}" -in "$file" -out "$signed" > "$signed.log" 2>&1 \
      || { cat "$signed.log" >&2; rm -f "$signed" "$signed.log"; exit 1; }
  fi
  rm -f "$signed.log"
  mv "$signed" "$file"
  echo "signed: $file" >&2
done
