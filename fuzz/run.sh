#!/usr/bin/env bash
# Runs one fuzz target of the fuzz preset's build for a while, one worker, going on past faults.
#   fuzz/run.sh TARGET SECONDS [extra libFuzzer options]
# New inputs go to build-fuzz/corpus/TARGET (the checked-in corpus is only read); faults are
# written to build-fuzz/findings/TARGET/ (crash-*, timeout-*, oom-*). The last lines of the log
# give the executions run.
set -euo pipefail
cd "$(dirname "$0")/.."
target="$1"; seconds="$2"; shift 2
bin="build-fuzz/fuzz/fuzz_$target"
[ -x "$bin" ] || { echo "build it first: cmake --preset fuzz && cmake --build --preset fuzz"; exit 2; }
scratch="build-fuzz/corpus/$target"; findings="build-fuzz/findings/$target"
mkdir -p "$scratch" "$findings"
exec "$bin" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -rss_limit_mb=2048 -timeout=10 -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$findings/" "$@" "$scratch" "fuzz/corpus/$target"
