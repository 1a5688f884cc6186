#!/usr/bin/env bash
# make_test_ca.sh DIR: a throw-away certificate authority and two server
# certificates it signed, for tests of TAP over TLS, made with the openssl
# command line in DIR (which must exist):
#   ca.pem                     the CA's certificate (the file a client trusts)
#   server.pem, server.key     for localhost, 127.0.0.1 and ::1
#   other.pem, other.key       for other.invalid only (a name check must refuse it)
# Keys are P-256, certificates valid for two days; nothing outside DIR is
# touched. Prints nothing on success; exits non-zero with openssl's message
# otherwise.
set -euo pipefail
dir=${1:?usage: make_test_ca.sh DIR}
cd "$dir"
export OPENSSL_CONF=/dev/null   # no system defaults: the same certificates everywhere

quiet() { "$@" 2>openssl.err || { cat openssl.err >&2; exit 1; }; }

quiet openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -keyout ca.key -out ca.pem -days 2 -subj "/CN=pagesim test CA" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign

# server NAME HOST SUBJECT_ALT_NAMES
server() {
  local name=$1 host=$2 san=$3
  quiet openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout "$name.key" -out "$name.csr" -subj "/CN=$host"
  printf 'subjectAltName=%s\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n' \
    "$san" >"$name.ext"
  quiet openssl x509 -req -in "$name.csr" -CA ca.pem -CAkey ca.key -CAcreateserial \
    -days 2 -extfile "$name.ext" -out "$name.pem"
  rm -f "$name.csr" "$name.ext"
}

server server localhost "DNS:localhost,IP:127.0.0.1,IP:::1"
server other other.invalid "DNS:other.invalid"
rm -f openssl.err ca.srl
