#!/usr/bin/env bash
# Installs what Kelvra needs to build and test on Debian 12 (apt and npm packages that are
# missing), then configures and builds it. Safe to run again: it only installs what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

say() { printf '\033[1m==> %s\033[0m\n' "$*"; }

APT_PACKAGES=(
  # build
  build-essential cmake pkg-config git ca-certificates
  libmupdf-dev libmujs-dev libgumbo-dev libopenjp2-7-dev libjbig2dec0-dev libharfbuzz-dev
  libfreetype-dev libjpeg-dev zlib1g-dev libsqlite3-dev libssl-dev libcurl4-openssl-dev
  libcpp-httplib-dev nlohmann-json3-dev libgtk-4-dev libwebkitgtk-6.0-dev libsecret-1-dev libsoup-3.0-dev
  libgtest-dev libgmock-dev libicu-dev libqpdf-dev libzip-dev
  libtesseract-dev tesseract-ocr-eng
  # run
  fonts-dejavu-core fonts-noto-color-emoji xdg-utils
  # test: browser, virtual display, outside PDF readers
  chromium xvfb xauth dbus imagemagick qpdf poppler-utils mupdf-tools openssl gnome-keyring
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  say "Installing ${#missing[@]} Debian packages: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  say "Debian packages: all present"
fi

# The web view needs Node.js 20.19 or newer.
node_ok() {
  command -v node >/dev/null 2>&1 || return 1
  node -e 'const [a,b]=process.versions.node.split(".").map(Number); process.exit(a>20||(a===20&&b>=19)?0:1)'
}
if ! node_ok; then
  if ! command -v npm >/dev/null 2>&1; then
    say "Installing Node.js and npm from Debian"
    SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends nodejs npm
  fi
  if ! node_ok; then
    say "Node.js $(node --version 2>/dev/null || echo none) is too old; installing Node.js 20 from npm"
    npm install -g --no-audit --no-fund node@20
    hash -r
  fi
fi
say "Node.js $(node --version), npm $(npm --version)"

# Installed for the lock file's content, as scripts/build-web.sh decides.
for dir in web tests/e2e; do
  [ -f "$dir/package-lock.json" ] || continue
  sum=$(sha256sum "$dir/package-lock.json" | cut -d' ' -f1)
  if [ ! -d "$dir/node_modules" ] || [ "$(cat "$dir/node_modules/.kelvra-lock-sum" 2>/dev/null)" != "$sum" ]; then
    say "npm ci in $dir"
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error && echo "$sum" > node_modules/.kelvra-lock-sum)
  fi
done

say "Configuring and building (build/)"
cmake --preset default >/dev/null
cmake --build --preset default
