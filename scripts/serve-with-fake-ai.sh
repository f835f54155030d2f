#!/usr/bin/env bash
# Development: browser mode against the fake AI service on loopback (kelvra-fake-ai), so the AI
# features answer (model list, streamed answers, classification, …) without an account or any
# network. Arguments go to `kelvra serve`, e.g. --open FILE.pdf or --port N.
#
# Builds kelvra and tests/kelvra-fake-ai in build/ (or $KELVRA_BUILD_DIR) when they are missing
# or out of date. Data goes to dev-data in that folder unless KELVRA_DATA_DIR is set, so the
# fake's answers (model list, classifications) are never cached among your own documents. The
# fake stops with Kelvra.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${KELVRA_BUILD_DIR:-build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  if [ "$build" = build ]; then
    cmake --preset default >/dev/null
  else
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
fi
cmake --build "$build" -j2 --target kelvra kelvra-fake-ai

fake_out=$(mktemp)
fake_pid=
cleanup() {
  if [ -n "$fake_pid" ]; then
    kill "$fake_pid" 2>/dev/null || true
    wait "$fake_pid" 2>/dev/null || true
  fi
  rm -f "$fake_out"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Port 0: the fake takes a free one and prints both addresses.
"$build/tests/kelvra-fake-ai" >"$fake_out" &
fake_pid=$!
for _ in $(seq 100); do
  grep -q '^KELVRA_PROVIDER_URL=' "$fake_out" && break
  kill -0 "$fake_pid" 2>/dev/null || { echo "kelvra-fake-ai did not start" >&2; exit 1; }
  sleep 0.1
done
service_url=$(sed -n 's/^KELVRA_AI_SERVICE_URL=//p' "$fake_out")
provider_url=$(sed -n 's/^KELVRA_PROVIDER_URL=//p' "$fake_out")
if [ -z "$service_url" ] || [ -z "$provider_url" ]; then
  echo "kelvra-fake-ai did not print its address" >&2
  exit 1
fi
echo "Fake AI service: $service_url (requests: GET $service_url/__fake/log; scripted replies: POST $service_url/__fake/script)" >&2

export KELVRA_DATA_DIR=${KELVRA_DATA_DIR:-$(cd "$build" && pwd)/dev-data}
export KELVRA_AI_SERVICE_URL=$service_url
export KELVRA_PROVIDER_URL=$provider_url
"$build/kelvra" serve "$@"
