#!/usr/bin/env bash
# Signs a Windows file (program, installer, uninstaller or MSI) in place with Authenticode, then
# verifies the signature; a signature that does not verify fails, and the file is left unsigned.
#
# usage: tools/sign_windows_file.sh FILE [DESCRIPTION]
#
# Settings, from the environment (the certificate is the builder's, never in the repository):
#   NORVALIS_SIGN_PKCS12          the PKCS#12 file with the code-signing key and its certificate chain
#   NORVALIS_SIGN_PASSWORD_FILE   a file holding its password (read by osslsigncode itself, so the
#                                 password is on no command line and in no log)
#   NORVALIS_SIGN_TIMESTAMP_URL   optional: an RFC 3161 time-stamping service
#   NORVALIS_SIGN_CA_FILE         optional: the trusted roots the signature is verified against
#                                 (default: the system's, /etc/ssl/certs/ca-certificates.crt)
# Without NORVALIS_SIGN_PKCS12 the file stays unsigned, and this says so.
set -euo pipefail

file="${1:?usage: sign_windows_file.sh FILE [DESCRIPTION]}"
description="${2:-Norvalis}"
name="$(basename "$file")"

if [[ -z "${NORVALIS_SIGN_PKCS12:-}" ]]; then
  echo "$name: not signed (no certificate: NORVALIS_SIGN_PKCS12 is not set)" >&2
  exit 0
fi
fail() { echo "$name: not signed: $*" >&2; exit 1; }
[[ -r "$NORVALIS_SIGN_PKCS12" ]] || fail "cannot read the certificate NORVALIS_SIGN_PKCS12=$NORVALIS_SIGN_PKCS12"
[[ -n "${NORVALIS_SIGN_PASSWORD_FILE:-}" ]] || fail "NORVALIS_SIGN_PASSWORD_FILE (a file holding the certificate's password) is not set"
[[ -r "$NORVALIS_SIGN_PASSWORD_FILE" ]] || fail "cannot read NORVALIS_SIGN_PASSWORD_FILE=$NORVALIS_SIGN_PASSWORD_FILE"
ca="${NORVALIS_SIGN_CA_FILE:-/etc/ssl/certs/ca-certificates.crt}"
[[ -r "$ca" ]] || fail "cannot read the trusted roots NORVALIS_SIGN_CA_FILE=$ca"

signed="$(mktemp "$file.signing.XXXXXX")"
log="$(mktemp)"
trap 'rm -f "$signed" "$log"' EXIT
rm -f "$signed"  # osslsigncode writes a new file

# SHA-256; the PKCS#12 file's whole chain goes into the signature, so that a verifier needs only
# the root.
sign=(osslsigncode sign -pkcs12 "$NORVALIS_SIGN_PKCS12" -readpass "$NORVALIS_SIGN_PASSWORD_FILE"
      -h sha256 -n "$description")
timestamp=()
if [[ -n "${NORVALIS_SIGN_TIMESTAMP_URL:-}" ]]; then
  sign+=(-ts "$NORVALIS_SIGN_TIMESTAMP_URL")
  timestamp=(-TSA-CAfile "$ca")
fi
"${sign[@]}" -in "$file" -out "$signed" >"$log" 2>&1 || { cat "$log" >&2; fail "osslsigncode could not sign it"; }

if ! osslsigncode verify -CAfile "$ca" "${timestamp[@]}" -in "$signed" >"$log" 2>&1; then
  cat "$log" >&2
  fail "its signature does not verify against $ca"
fi
mv -f "$signed" "$file"
echo "$name: signed and verified ($(grep -m1 -o 'Subject: .*' "$log" || echo "Subject unknown"))" >&2
