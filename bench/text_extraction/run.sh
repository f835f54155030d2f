#!/usr/bin/env bash
# Page-text extraction: Kelvra against pdf.js (Node) and poppler's pdftotext on the same generated
# document. Builds the benchmark (the default preset, as CI does) and pdf.js's npm package when
# missing, then prints the times and ratios. Environment: PAGES (500), RUNS (5).
set -euo pipefail
source "$(dirname "$0")/../build_bench.sh"
build_bench text_extraction_bench

pdfjs=()
if command -v node >/dev/null 2>&1; then
  if [ ! -d "$root/bench/node_modules/pdfjs-dist" ]; then
    (cd "$root/bench" && npm ci --omit=optional --no-audit --no-fund --loglevel=error)
  fi
  pdfjs=(--pdfjs "$root/bench/text_extraction/pdfjs_text.mjs")
else
  echo "node not found: pdf.js is left out" >&2
fi

"$build/bench/text_extraction_bench" --pages "${PAGES:-500}" --runs "${RUNS:-5}" "${pdfjs[@]}"
