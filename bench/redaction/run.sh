#!/usr/bin/env bash
# Box redaction: Kelvra's addRedactions against poppler's pdftoppm drawing the same pages at
# 150 dpi to JPEG. Builds the benchmark (the default preset, as CI does), then prints the medians
# and the ratio. Nothing is fetched. Environment: PAGES (20), RUNS (5).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build"

log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! { (cd "$root" && cmake --preset default) &&
       cmake --build "$build" -j"$(nproc)" --target redaction_bench; } >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi

"$build/bench/redaction_bench" --pages "${PAGES:-20}" --runs "${RUNS:-5}"
