#!/usr/bin/env bash
# Shrinking: Kelvra's shrink_pdf (lossless, and with images downsampled) against qpdf's
# recompression on a generated 20-page document of unfiltered text and raw 300 dpi pictures.
# Builds the benchmark (the default preset, as CI does), then prints sizes and ratios. Nothing is
# fetched. Environment: PAGES (20).
set -euo pipefail
source "$(dirname "$0")/../build_bench.sh"
build_bench shrink_bench

"$build/bench/shrink_bench" --pages "${PAGES:-20}"
