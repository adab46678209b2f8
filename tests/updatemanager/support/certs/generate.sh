#!/usr/bin/env bash
# Test-only certificates for the loopback server (valid for 100 years). Run from this folder to make them anew.
#   test_ca.pem                        the CA the tests trust
#   test_server.pem/.key               127.0.0.1, ::1 and localhost, signed by the test CA
#   wronghost_server.pem/.key          a name other than the loopback host, signed by the test CA
#   untrusted_ca.pem                   a second CA the tests never trust
#   untrusted_server.pem/.key          127.0.0.1, ::1 and localhost, signed by the untrusted CA
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
days=36500
ca_ext=$(mktemp); trap 'rm -f "$ca_ext" ./*.csr ./*.srl' EXIT
printf '[req]\ndistinguished_name=dn\n[dn]\n[ext]\nbasicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\nsubjectKeyIdentifier=hash\n' >"$ca_ext"
for ca in test untrusted; do
  openssl req -x509 -newkey rsa:2048 -nodes -keyout ${ca}_ca.key -out ${ca}_ca.pem -days $days \
    -subj "/CN=Lumbra ${ca} updater CA" -config "$ca_ext" -extensions ext
done
server() { # name ca cn san
  printf '[req]\ndistinguished_name=dn\nprompt=no\n[dn]\nCN=%s\n[ext]\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\nsubjectAltName=%s\n' "$3" "$4" >$1.cnf
  openssl req -newkey rsa:2048 -nodes -keyout $1_server.key -out $1_server.csr -config $1.cnf
  openssl x509 -req -in $1_server.csr -CA $2_ca.pem -CAkey $2_ca.key -CAcreateserial -out $1_server.pem -days $days \
    -extfile $1.cnf -extensions ext
  rm -f $1.cnf
}
loopback="IP:127.0.0.1,IP:::1,DNS:localhost,DNS:127.0.0.1"
server test test 127.0.0.1 "$loopback"
server untrusted untrusted 127.0.0.1 "$loopback"
server wronghost test other.invalid "DNS:other.invalid"
# The CA keys are not needed by any test.
rm -f test_ca.key untrusted_ca.key
