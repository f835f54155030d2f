#!/usr/bin/env bash
# Desktop smoke test: starts the window on a virtual X display with a PDF argument (a relative
# path, to a folder outside the home folder: `cd /srv/reports && kelvra doc.pdf`), checks the
# open hand-shake, forwards a second file from a second launch, checks on a screenshot that the
# document is shown, and closes the window. Screenshot and logs are left in artifacts/.
#
# Usage: smoke.sh PATH/TO/kelvra
# Needs xvfb-run, dbus-run-session, xwininfo (x11-utils), ImageMagick (import, convert), python3.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${KELVRA_SMOKE_DISPLAY:-}" ]; then
    if [ $# -ne 1 ] || [ ! -x "$1" ]; then
        echo "usage: $0 PATH/TO/kelvra" >&2
        exit 2
    fi
    for tool in xvfb-run dbus-run-session xwininfo import convert python3 timeout; do
        command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed"; exit 1; }
    done
    bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
    work=$(mktemp -d "${TMPDIR:-/tmp}/kelvra-smoke.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    mkdir -p "$work/home" "$work/outside" "$work/data" "$work/runtime"
    chmod 700 "$work/runtime"
    python3 "$here/make_pdf.py" "$work/outside/doc.pdf" "Kelvra smoke test" &&
        python3 "$here/make_pdf.py" "$work/home/other.pdf" "Second document" &&
        python3 "$here/make_pdf.py" "$work/home/long.pdf" "Long document" 300 || { echo "FAIL: making the PDFs"; exit 1; }
    # The first-visit tour would cover the document the screenshots look for: marked done, as
    # the browser suites do, in the engine's local storage (the table it creates if missing).
    python3 - "$work/data/local-storage.sqlite" <<'PY' || { echo "FAIL: marking the tour done"; exit 1; }
import os, sqlite3, sys
os.close(os.open(sys.argv[1], os.O_CREAT | os.O_WRONLY, 0o600))
db = sqlite3.connect(sys.argv[1])
db.execute("CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY, value TEXT NOT NULL)")
db.execute("INSERT OR REPLACE INTO kv VALUES ('kelvra:tour-completed', '2')")
db.commit()
PY
    # A private home, data folder, session bus and X display: nothing of the user's is read or
    # written, and the window cannot land on the user's own screen.
    env -u WAYLAND_DISPLAY GDK_BACKEND=x11 KELVRA_SMOKE_DISPLAY=1 HOME="$work/home" KELVRA_DATA_DIR="$work/data" KELVRA_AI_SERVICE_URL=http://127.0.0.1:9 KELVRA_PROVIDER_URL=http://127.0.0.1:9 \
        XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config" \
        XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/runtime" \
        dbus-run-session -- xvfb-run -a -s "-screen 0 1280x900x24" bash "$0" "$bin" "$work"
    exit $?
fi

# ---- inside the virtual display and the private session bus --------------------------------
bin=$1
work=$2
log=$work/first.log
second_log=$work/second.log
artifacts=$here/artifacts
mkdir -p "$artifacts"
failures=0

pass() { echo "PASS: $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

: >"$log"
# The user's own file, named relative to the working directory, in a folder outside the home
# folder: handed over by the user, so it is read wherever it is.
first=$work/outside/doc.pdf
(cd "$work/outside" && exec "$bin" doc.pdf) 2>"$log" >/dev/null &
app=$!
cleanup() {
    kill "$app" 2>/dev/null
    wait "$app" 2>/dev/null
}
trap cleanup EXIT

# Waits until the first instance's log holds `line` as a whole line after the previous match.
cursor=0
expect_line() {
    local line=$1 deadline=$((SECONDS + 60)) found
    while :; do
        found=$(tail -n +"$((cursor + 1))" "$log" | grep -n -x -F -m1 -- "$line" | cut -d: -f1)
        if [ -n "$found" ]; then
            cursor=$((cursor + found))
            pass "log: $line"
            return 0
        fi
        if ! kill -0 "$app" 2>/dev/null; then
            fail "log: $line (the program ended)"
            return 1
        fi
        if [ "$SECONDS" -ge "$deadline" ]; then
            fail "log: $line (not seen within 60 s)"
            return 1
        fi
        sleep 0.2
    done
}

show_log() {
    echo "---- first instance's log ----"
    cat "$log"
    [ -s "$second_log" ] && { echo "---- second instance's log ----"; cat "$second_log"; }
}

handshake() {
    expect_line "[kelvra] setup: argv = [\"$bin\", \"doc.pdf\"]" &&
        expect_line "[kelvra] deliver_pdf_path: $first" &&
        expect_line "[kelvra]   frontend NOT ready, buffering" &&
        expect_line "[kelvra] frontend_ready signal received" &&
        expect_line "[kelvra]   draining pending path: $first"
}

second_launch() {
    local start=$SECONDS status
    timeout 20 "$bin" "$HOME/other.pdf" 2>"$second_log" >/dev/null
    status=$?
    if [ "$status" -eq 0 ] && [ $((SECONDS - start)) -le 10 ]; then
        pass "second launch exited 0 in $((SECONDS - start)) s"
    else
        fail "second launch: status $status after $((SECONDS - start)) s"
        return 1
    fi
    expect_line "[kelvra] deliver_pdf_path: $HOME/other.pdf" &&
        expect_line "[kelvra]   frontend ready, emitting now"
}

# Captures the window "Kelvra" (only the window, so the empty screen around it cannot pass for
# content) until it is not one flat colour and shows the opened document: its dark red block
# (see make_pdf.py) covers a good part of the window once the page is rendered. Up to 60 s: on a
# busy machine the first page can take half of that to be drawn.
block_share() {
    convert "$1" -alpha off -fuzz 6% -fill black +opaque 'rgb(89,20,31)' -fill white -opaque 'rgb(89,20,31)' \
        -colorspace Gray -format '%[fx:mean]' info: 2>/dev/null
}
screenshot() {
    local shot=$artifacts/${1:-desktop}.png deadline=$((SECONDS + 60)) deviation= share= id blank=1
    while :; do
        # The window is looked up first: import given an unknown name waits for a mouse click.
        id=$(xwininfo -name Kelvra 2>/dev/null | awk '/Window id:/ { print $4; exit }')
        if [ -n "$id" ] && timeout 10 import -window "$id" "$shot" 2>/dev/null; then
            deviation=$(convert "$shot" -colorspace Gray -format '%[fx:standard_deviation]' info: 2>/dev/null)
            if [ "$blank" = 1 ] && awk -v d="${deviation:-0}" 'BEGIN { exit !(d > 0.02) }'; then
                pass "screenshot $shot is not blank (deviation $deviation)"
                blank=0
            fi
            share=$(block_share "$shot")
            if [ "$blank" = 0 ] && awk -v s="${share:-0}" 'BEGIN { exit !(s > 0.10) }'; then
                pass "the opened document is on screen (its block covers $share of the window)"
                return 0
            fi
        fi
        if ! kill -0 "$app" 2>/dev/null; then
            fail "screenshot: the program ended"
            return 1
        fi
        if [ "$SECONDS" -ge "$deadline" ]; then
            if [ "$blank" = 1 ]; then
                fail "screenshot of the window is blank or missing (deviation ${deviation:-none})"
            else
                fail "the opened document is not on screen (block share ${share:-none}); see $shot"
            fi
            return 1
        fi
        sleep 0.5
    done
}

# Closing the only window ends the program, cleanly.
close_window() {
    local id deadline=$((SECONDS + 15)) status
    id=$(xwininfo -name Kelvra 2>/dev/null | awk '/Window id:/ { print $4; exit }')
    if [ -z "$id" ] || ! python3 "$here/close_window.py" "$id"; then
        fail "closing the window: no window \"Kelvra\" to close"
        return 1
    fi
    while kill -0 "$app" 2>/dev/null; do
        if [ "$SECONDS" -ge "$deadline" ]; then
            fail "closing the window: the program still runs after 15 s"
            return 1
        fi
        sleep 0.2
    done
    wait "$app"
    status=$?
    if [ "$status" -eq 0 ]; then
        pass "closing the window ended the program with status 0"
    else
        fail "closing the window ended the program with status $status"
    fi
}

# A 300-page document: the window keeps answering while it loads (the next open request from a
# further launch is handled within seconds) and still shows a page afterwards.
long_document() {
    local start=$SECONDS status
    timeout 20 "$bin" "$HOME/long.pdf" 2>>"$second_log" >/dev/null || { fail "launch with the long document"; return 1; }
    expect_line "[kelvra] deliver_pdf_path: $HOME/long.pdf" && expect_line "[kelvra]   frontend ready, emitting now" || return 1
    start=$SECONDS
    timeout 20 "$bin" "$HOME/other.pdf" 2>>"$second_log" >/dev/null
    status=$?
    if [ "$status" -eq 0 ] && expect_line "[kelvra] deliver_pdf_path: $HOME/other.pdf"; then
        pass "the window answered an open request $((SECONDS - start)) s after the 300-page document"
    else
        fail "the window did not answer after the 300-page document (status $status)"
        return 1
    fi
}

# The first file is on screen before the second launch replaces it.
handshake && screenshot desktop-first && second_launch
long_document && screenshot && close_window

cp "$log" "$artifacts/first.log"
cp "$second_log" "$artifacts/second.log" 2>/dev/null
if [ "$failures" -ne 0 ]; then
    show_log
    echo "FAIL: desktop smoke test ($failures failure(s))"
    exit 1
fi
echo "PASS: desktop smoke test"
exit 0
