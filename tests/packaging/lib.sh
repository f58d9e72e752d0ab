# Shared by the packaging tests: failures are collected, not fatal, so that
# one run names every fault.
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)" >&2
    exit 1
  fi
  echo "ok"
}
# Exit status 77 is a skip (SKIP_RETURN_CODE in tests/packaging/CMakeLists.txt).
need() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed (scripts/bootstrap.sh installs it)"; exit 77; }
  done
}
scratch() {
  tmp="$(mktemp -d "${TMPDIR:-/tmp}/korvane-packaging.XXXXXX")"
  trap 'rm -rf "$tmp"' EXIT
}
