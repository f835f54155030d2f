# Sourced by the benches' run.sh: `build_bench TARGET` configures the default preset (as CI does)
# and builds that one target, showing the build's output only when it fails. Sets `root` and
# `build`.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"

build_bench() {
  local log
  log="$(mktemp)"
  if ! { (cd "$root" && cmake --preset default) && cmake --build "$build" -j"$(nproc)" --target "$1"; } >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    exit 1
  fi
  rm -f "$log"
}
