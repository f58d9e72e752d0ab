#!/usr/bin/env bash
# `--version` of the command and of the desktop application, the latter
# with no display at all.
# Usage: version.sh SOURCE_DIR VERSION LIBZIP_VERSION LIBPLIST_VERSION KORVANE [KORVANE_APP]
set -uo pipefail
. "$(dirname "$0")/lib.sh"
src="$1" version="$2" libzip="$3" libplist="$4" korvane="$5" app="${6:-}"

commit=""
if git -C "$src" rev-parse --git-dir >/dev/null 2>&1; then commit=$(git -C "$src" rev-parse --short=12 HEAD); fi

check() { # PROGRAM-NAME OUTPUT
  local name="$1" out="$2"
  [ "$(printf '%s\n' "$out" | head -1)" = "$name $version" ] || fail "$name: first line is not '$name $version': $out"
  if [ -n "$commit" ]; then
    # Configure-time: the commit is one of this checkout's.
    local built
    built=$(printf '%s\n' "$out" | sed -n 's/^commit //p')
    [ -n "$built" ] && git -C "$src" cat-file -e "$built^{commit}" 2>/dev/null ||
      fail "$name: no commit of this checkout named: $out"
  fi
  printf '%s\n' "$out" | grep -qx "licence Apache-2.0" || fail "$name: no licence line"
  if [ -n "$libzip" ]; then
    printf '%s\n' "$out" | grep -qx "libzip $libzip" || fail "$name: no 'libzip $libzip' line"
  fi
  printf '%s\n' "$out" | grep -qx "libplist $libplist" || fail "$name: no 'libplist $libplist' line"
  printf '%s\n' "$out" | grep -Eq "^OpenSSL [0-9]+\.[0-9]+" || fail "$name: no OpenSSL line"
}

for flag in --version -V; do
  out=$(env -i PATH=/usr/bin:/bin "$korvane" "$flag") || fail "korvane $flag failed"
  check korvane "$out"
done

if [ -n "$app" ]; then
  for flag in --version -v; do
    # No DISPLAY, no WAYLAND_DISPLAY, no QT_QPA_PLATFORM: a QApplication
    # would abort here.
    out=$(env -i PATH=/usr/bin:/bin HOME="${HOME:-/tmp}" "$app" "$flag" 2>&1) || fail "korvane-app $flag failed: $out"
    check korvane-app "$out"
    printf '%s\n' "$out" | grep -Eq "^Qt 6\.[0-9]+\.[0-9]+ \(built with 6\.[0-9]+\.[0-9]+\)$" || fail "korvane-app: no Qt line"
  done
  out=$(env -i PATH=/usr/bin:/bin HOME="${HOME:-/tmp}" "$app" --help 2>&1) || fail "korvane-app --help failed without a display: $out"
  printf '%s\n' "$out" | grep -q -- "--version" || fail "korvane-app --help does not list --version"
fi
finish
