#!/usr/bin/env bash
# Builds the web view into $1 (installs its npm packages first when they are missing).
set -euo pipefail
out="$1"
cd "$(dirname "$0")/../web"
# Installed for this lock file's content (a fresh checkout's newer time stamp alone is no reason:
# a worktree that links node_modules from another checkout must not wipe it).
lock_sum=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ ! -d node_modules ] || [ "$(cat node_modules/.kelvra-lock-sum 2>/dev/null)" != "$lock_sum" ]; then
  echo "[web] npm ci"
  npm ci --no-audit --no-fund --loglevel=error
  echo "$lock_sum" > node_modules/.kelvra-lock-sum
fi
npx vite build --outDir "$out" --emptyOutDir --logLevel warn
touch "$out.stamp"
