#!/usr/bin/env bash
# The licence: LICENSE is the Apache License 2.0, the Debian copyright file
# is machine-readable, names it for Korvane and the icons' own licence for
# the icons, and every file pattern in it matches a file.
# Usage: licence.sh SOURCE_DIR KORVANE
set -uo pipefail
. "$(dirname "$0")/lib.sh"
src="$1" korvane="$2"

if [ -f /usr/share/common-licenses/Apache-2.0 ]; then
  diff <(sed '/./,$!d' /usr/share/common-licenses/Apache-2.0) <(sed '/./,$!d' "$src/LICENSE") >/dev/null ||
    fail "LICENSE is not the text of the Apache License 2.0"
fi
head -2 "$src/LICENSE" | grep -q "Apache License" || fail "LICENSE does not start with the Apache License heading"
grep -q "END OF TERMS AND CONDITIONS" "$src/LICENSE" || fail "LICENSE is cut short"

copyright="$src/packaging/copyright"
[ "$(head -1 "$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
  fail "packaging/copyright is not in Debian's machine-readable format"
# Files: stanzas, each with its licence.
declare -A licenceOf
pattern=""
while IFS= read -r line; do
  case "$line" in
    "Files: "*) pattern="${line#Files: }" ;;
    "License: "*) if [ -n "$pattern" ]; then licenceOf["$pattern"]="${line#License: }"; pattern=""; fi ;;
  esac
done < "$copyright"
[ "${licenceOf['*']:-}" = "Apache-2.0" ] || fail "the Files: * stanza does not name Apache-2.0"
grep -q "MIT License" "$src/resources/icons/LICENSE" && [ "${licenceOf['resources/icons/*']:-}" != "Expat" ] &&
  fail "the icons (MIT, that is Expat) are not named with their licence"
for p in "${!licenceOf[@]}"; do
  # shellcheck disable=SC2086 # the pattern is meant to expand
  matches=$(cd "$src" && compgen -G "$p" | head -1)
  [ -n "$matches" ] || fail "copyright names files that do not exist: $p"
  for name in ${licenceOf[$p]//and/ }; do
    grep -q "^License: $name\$" "$copyright" || fail "licence $name has no stand-alone License paragraph"
  done
done

"$korvane" --version | grep -qx "licence Apache-2.0" || fail "korvane --version does not name the licence Apache-2.0"
finish
