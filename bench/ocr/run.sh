#!/usr/bin/env bash
# OCR word boxes: Kelvra's native engine against tesseract.js (Node) on the same page images, with
# the same trained data (Debian's tesseract-ocr-eng). Builds the benchmark (the default preset, as
# CI does) and installs the npm peers when missing, then prints per-page medians and the ratio.
# Nothing is fetched while it runs: the trained data is read from TESSDATA on disk and the wasm
# core from node_modules. Environment: PAGES (5), RUNS (3), TESSDATA (Debian's tessdata folder).
set -euo pipefail
source "$(dirname "$0")/../build_bench.sh"
build_bench ocr_bench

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
