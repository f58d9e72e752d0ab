#!/usr/bin/env bash
# Builds the Debian package with CPack into a temporary folder, checks its
# control fields (every Depends entry a package Debian has), unpacks it with
# dpkg -x (nothing is installed) and checks the tree as the install test
# does, the unpacked korvane scanning the sample with its unpacked stand-ins;
# then lintian must report no error.
# Usage: debian_package.sh CPACK BUILD_DIR SOURCE_DIR VERSION
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/lib.sh"
. "$here/tree.sh"
cpack="$1" build="$(realpath "$2")" src="$(realpath "$3")" version="$4"
need dpkg-deb dpkg-shlibdeps apt-cache desktop-file-validate appstreamcli update-mime-database xmllint file lintian
scratch

(cd "$build" && "$cpack" -G DEB -B "$tmp/work" -D CPACK_OUTPUT_FILE_PREFIX="$tmp/out" >"$tmp/cpack.log" 2>&1) ||
  { cat "$tmp/cpack.log" >&2; fail "cpack failed"; finish; }
shopt -s nullglob
debs=("$tmp"/out/*.deb)
[ ${#debs[@]} -eq 1 ] || { fail "expected one .deb, found: ${debs[*]}"; finish; }
deb=${debs[0]}
[ "$(basename "$deb")" = "korvane_${version}_$(dpkg --print-architecture).deb" ] || fail "unexpected file name $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = korvane ] || fail "Package is not korvane"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer is not 'Name <address>': $(field Maintainer)"
[ -n "$(field Description)" ] || fail "no Description"
depends=$(field Depends)
# Computed from the linked libraries: the C library and libplist at least.
for library in libc6 libplist; do
  [[ $depends == *"$library"* ]] || fail "Depends names no $library package: $depends"
done
for entry in $(printf '%s' "$depends" | tr ',|' '\n\n' | sed -E 's/\(.*\)//; s/:any//' | tr -d ' '); do
  apt-cache show "$entry" >/dev/null 2>&1 || fail "Depends names $entry, which is no Debian package"
done

mkdir -p "$tmp/root"
dpkg -x "$deb" "$tmp/root" || fail "dpkg -x failed"
cmp -s "$tmp/root/usr/share/doc/korvane/copyright" "$src/packaging/copyright" || fail "the packaged copyright file is not packaging/copyright"
zcat "$tmp/root/usr/share/doc/korvane/changelog.gz" | head -1 | grep -q "^korvane ($version) " ||
  fail "the changelog's latest entry is not version $version"
# Only /usr, and nothing but regular files and folders.
[ "$(cd "$tmp/root" && ls)" = usr ] || fail "the package installs outside /usr: $(cd "$tmp/root" && ls)"
check_tree "$tmp/root/usr" "$version" "$src" "$build/bin/korvane" "$build/samples/KorvaneSample.ipa"

echo "--- dpkg-deb --contents"
dpkg-deb --contents "$deb"
echo "--- lintian"
lintian --fail-on error --display-info "$deb" 2>/dev/null
lintianStatus=$?
[ "$lintianStatus" -eq 0 ] || fail "lintian reports errors (exit $lintianStatus)"
finish
