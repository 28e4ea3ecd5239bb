#!/bin/bash
# usage: maker-server/sign-tool.sh IN OUT CERT KEY
# Signs a program file for WinVerifyTrust: OUT is IN's bytes, then a DER CMS SignedData detached
# over them (SHA-256, by the certificate CERT and its key KEY, both PEM; further certificates in
# CERT, such as intermediates, travel in the signature), its length as 8 bytes little-endian and
# "QXSIGN01".
case "${1:-}" in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
set -euo pipefail

if [ $# -ne 4 ]; then
  echo "usage: sign-tool.sh IN OUT CERT KEY" >&2
  exit 2
fi
IN=$1 OUT=$2 CERT=$3 KEY=$4
SIG=$(mktemp)
TMP=$(mktemp "$OUT.XXXXXX")
trap 'rm -f "$SIG" "$SIG.der" "$TMP"' EXIT

# The certificates after the first one of CERT travel with the signature.
awk '/-BEGIN CERTIFICATE-/ { n++ } n > 1' "$CERT" >"$SIG"
chain=()
[ -s "$SIG" ] && chain=(-certfile "$SIG")
openssl cms -sign -binary -md sha256 -in "$IN" -signer "$CERT" -inkey "$KEY" "${chain[@]}" -outform DER -out "$SIG.der"
mv "$SIG.der" "$SIG"
length=$(stat -c %s "$SIG")
{
  cat "$IN" "$SIG"
  for i in 0 1 2 3 4 5 6 7; do
    # shellcheck disable=SC2059
    printf "\\$(printf %03o $(((length >> (8 * i)) & 255)))"
  done
  printf 'QXSIGN01'
} >"$TMP"
chmod --reference="$IN" "$TMP"
mv "$TMP" "$OUT"
