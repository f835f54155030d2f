#!/usr/bin/env bash
# Builds the web view into $1 (installs its npm packages first when they are missing).
set -euo pipefail
out="$1"
cd "$(dirname "$0")/../web"
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  echo "[web] npm ci"
  npm ci --no-audit --no-fund --loglevel=error
fi
npx vite build --outDir "$out" --emptyOutDir --logLevel warn
touch "$out.stamp"
