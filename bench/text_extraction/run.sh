#!/usr/bin/env bash
# Page-text extraction: Kelvra against pdf.js (Node) and poppler's pdftotext on the same generated
# document. Builds the benchmark (Release) and pdf.js's npm package when missing, then prints the
# times and ratios. Environment: PAGES (500), RUNS (5), KELVRA_BENCH_BUILD (build directory).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${KELVRA_BENCH_BUILD:-$root/build-bench}"

# -Wno-error=restrict: GCC 12 reports a false -Wrestrict inside std::string at -O2.
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKELVRA_APP=OFF -DKELVRA_DESKTOP=OFF -DKELVRA_BENCH=ON &&

       cmake --build "$build" -j"$(nproc)" --target text_extraction_bench; } >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi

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
