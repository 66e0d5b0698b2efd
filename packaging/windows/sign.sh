#!/usr/bin/env bash
# Signs one Windows executable in place with Authenticode (Debian's
# osslsigncode), from the certificate the operator names in the environment:
#   OSTRAKIT_SIGN_PKCS12     the certificate and its key, a PKCS#12 (.p12/.pfx) file
#   OSTRAKIT_SIGN_PASSWORD   its password (read from the environment only)
#   OSTRAKIT_SIGN_TIMESTAMP  optional: an RFC 3161 time-stamp server's address
# The password reaches osslsigncode through a pipe, never a file or the
# command line, and nothing of the key is written anywhere.
set -euo pipefail
file=${1:?usage: sign.sh FILE}
: "${OSTRAKIT_SIGN_PKCS12:?OSTRAKIT_SIGN_PKCS12 names no certificate}"
args=(sign -pkcs12 "$OSTRAKIT_SIGN_PKCS12" -readpass - -h sha256
      -n Ostrakit -i "${OSTRAKIT_SIGN_URL:-https://www.ostrakit.example.com}")
[[ -n ${OSTRAKIT_SIGN_TIMESTAMP:-} ]] && args+=(-ts "$OSTRAKIT_SIGN_TIMESTAMP")
out="$file.signing"
rm -f "$out"
if ! printf '%s' "${OSTRAKIT_SIGN_PASSWORD:-}" | osslsigncode "${args[@]}" -in "$file" -out "$out" >/dev/null; then
  rm -f "$out"
  echo "sign.sh: osslsigncode could not sign $file" >&2
  exit 1
fi
mv -f "$out" "$file"
