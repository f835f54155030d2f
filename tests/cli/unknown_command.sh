#!/usr/bin/env bash
# `kelvra WORD …`: a word that is neither a subcommand, an option, an existing path nor a .pdf
# name is a mistyped command. It is refused with status 2 and a pointer to --help, and no window
# is attempted. Words that may be files still go to the window.
#
# Usage: unknown_command.sh PATH/TO/kelvra
set -uo pipefail
if [ $# -ne 1 ] || [ ! -x "$1" ]; then
    echo "usage: $0 PATH/TO/kelvra" >&2
    exit 2
fi
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/kelvra-cli.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data"
: >"$work/notes"
failures=0

# No display and no session bus: a window attempt ends with the window's own message, never opens
# a window (or hands a file to a Kelvra the user has open).
run() {
    (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS KELVRA_DATA_DIR="$work/data" \
        timeout 20 "$bin" "$@" >"$work/out" 2>"$work/err")
}

refused() {
    run "$@"
    local status=$? err
    err=$(cat "$work/err")
    if [ "$status" -eq 2 ] && grep -q "Unknown command" <<<"$err" && grep -q -- "--help" <<<"$err" &&
        ! grep -qi "gtk\|display" <<<"$err"; then
        echo "PASS: kelvra $* → refused"
    else
        echo "FAIL: kelvra $* → status $status, stderr: $err"
        failures=$((failures + 1))
    fi
}

# Not refused as a command: taken for the window's file. Without a display the window says so
# and the program ends with status 1, never a crash (a build without the window says that).
for_the_window() {
    run "$@"
    local status=$?
    if { [ "$status" -eq 1 ] && grep -q "cannot open a display" "$work/err"; } ||
        { [ "$status" -eq 2 ] && grep -q "has no desktop window" "$work/err"; }; then
        echo "PASS: kelvra $* → for the window"
    else
        echo "FAIL: kelvra $* → status $status, stderr: $(cat "$work/err")"
        failures=$((failures + 1))
    fi
}

refused bundel x.pdf
refused serv
refused notes.txt
refused wiep
for round in 1 2 3; do
    for_the_window missing.PDF
    for_the_window notes
done

[ "$failures" -eq 0 ] || { echo "FAIL: $failures case(s)"; exit 1; }
echo "PASS: unknown commands"
