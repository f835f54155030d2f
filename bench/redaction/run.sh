#!/usr/bin/env bash
# Box redaction: Kelvra's addRedactions against poppler's pdftoppm drawing the same pages at
# 150 dpi to JPEG. Builds the benchmark (the default preset, as CI does), then prints the medians
# and the ratio. Nothing is fetched. Environment: PAGES (20), RUNS (5).
set -euo pipefail
source "$(dirname "$0")/../build_bench.sh"
build_bench redaction_bench

"$build/bench/redaction_bench" --pages "${PAGES:-20}" --runs "${RUNS:-5}"
