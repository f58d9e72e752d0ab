#!/usr/bin/env bash
# `cmake --install` into a temporary prefix, with DESTDIR as a packager
# runs it and with --prefix as a user does; both trees are checked
# (tree.sh), the second by running the installed command.
# Usage: install_tree.sh CMAKE BUILD_DIR SOURCE_DIR VERSION
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/lib.sh"
. "$here/tree.sh"
cmake="$1" build="$(realpath "$2")" src="$(realpath "$3")" version="$4"
need desktop-file-validate appstreamcli update-mime-database xmllint file
scratch

DESTDIR="$tmp/dest" "$cmake" --install "$build" --prefix /usr >/dev/null || fail "cmake --install with DESTDIR failed"
"$cmake" --install "$build" --prefix "$tmp/prefix" >/dev/null || fail "cmake --install --prefix failed"
diff <(cd "$tmp/dest/usr" && find . | sort) <(cd "$tmp/prefix" && find . | sort) >/dev/null ||
  fail "DESTDIR and --prefix installations differ"
check_tree "$tmp/prefix" "$version" "$src" "$build/bin/korvane" "$build/samples/KorvaneSample.ipa"
finish
