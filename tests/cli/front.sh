#!/usr/bin/env bash
# `kelvra`, the front program, runs --version, text and hash by itself with none of the libraries
# only other subcommands use (network, keyring, qpdf, GUI), and hands every other subcommand to
# kelvra-tools. Run from a copy of the front alone in a folder, the quick commands still work and
# the others say the installation is incomplete.
#
# Usage: front.sh PATH/TO/kelvra PDF
set -uo pipefail
if [ $# -ne 2 ] || [ ! -x "$1" ]; then
    echo "usage: $0 PATH/TO/kelvra PDF" >&2
    exit 2
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/kelvra-front.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data"
cp "$1" "$work/kelvra"
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

needed=$(readelf -d "$work/kelvra" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for lib in libcurl libsoup libsecret libgio libqpdf libzip libgtk libwebkit; do
    if grep -q "^$lib" <<<"$needed"; then fail "the front links $lib"; fi
done

export KELVRA_DATA_DIR="$work/data"
"$work/kelvra" --version | grep -q "^Kelvra [0-9]" || fail "--version"
"$work/kelvra" text "$2" >"$work/out" 2>"$work/err" && grep -q -- "--- Page 1 ---" "$work/out" ||
    fail "text: $(cat "$work/err")"
"$work/kelvra" hash "$2" | grep -Eq "^[0-9a-f]{64}$" || fail "hash"
"$work/kelvra" meta "$2" >/dev/null 2>"$work/err"
status=$?
[ "$status" -eq 2 ] && grep -q "kelvra-tools is missing" "$work/err" || fail "meta → status $status, $(cat "$work/err")"

[ "$failures" -eq 0 ] || { echo "FAIL: $failures case(s)"; exit 1; }
echo "PASS: the front runs the quick commands alone and hands the rest over"
