#!/usr/bin/env bash
# OCR word boxes: Kelvra's native engine against tesseract.js (Node) on the same page images, with
# the same trained data (Debian's tesseract-ocr-eng). Builds the benchmark (the default preset, as
# CI does) and installs the npm peers when missing, then prints per-page medians and the ratio.
# Nothing is fetched while it runs: the trained data is read from TESSDATA on disk and the wasm
# core from node_modules. Environment: PAGES (5), RUNS (3), TESSDATA (Debian's tessdata folder).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build"

log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! { (cd "$root" && cmake --preset default) &&
       cmake --build "$build" -j"$(nproc)" --target ocr_bench; } >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi

peer=()
if command -v node >/dev/null 2>&1; then
  if [ ! -d "$root/bench/node_modules/tesseract.js" ]; then
    (cd "$root/bench" && npm ci --omit=optional --no-audit --no-fund --loglevel=error)
  fi
  peer=(--tesseract-js "$root/bench/ocr/tesseract_js.mjs")
else
  echo "node not found: tesseract.js is left out" >&2
fi

"$build/bench/ocr_bench" --pages "${PAGES:-5}" --runs "${RUNS:-3}" \
  --tessdata "${TESSDATA:-/usr/share/tesseract-ocr/5/tessdata}" "${peer[@]}"
