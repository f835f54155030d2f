#!/bin/sh
# `kelvra text` on a file whose page tree claims a hundred million pages and holds one: the one
# page's text, not a loop over missing pages.
set -eu
kelvra=$1
fixture=$2
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
out=$(KELVRA_DATA_DIR="$data" "$kelvra" text --json "$fixture")
pages=$(printf '%s\n' "$out" | grep -c '"pageNumber"')
if [ "$pages" != 1 ] || ! printf '%s\n' "$out" | grep -q '"content": "Only page"'; then
    echo "expected the one page of the file, got:" >&2
    printf '%s\n' "$out" | head -20 >&2
    exit 1
fi
