#!/usr/bin/env bash
# The README and the guides it points to: every link leads to a file, the
# five command lines are ones the command accepts (run on inputs that do not
# exist, they fail with 2, never with 64, a wrong command line), and
# docs/cli.md names every option `korvane --help` lists.
# Usage: docs.sh SOURCE_DIR KORVANE
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/lib.sh"
src="$(realpath "$1")" korvane="$(realpath "$2")"
scratch

readme="$src/README.md"
for link in $(grep -oE '\]\([^)#]+\)' "$readme" | sed -E 's/^\]\(//; s/\)$//' | grep -v '://'); do
  [ -e "$src/$link" ] || fail "README links to $link, which does not exist"
done
for guide in docs/cli.md docs/ci.md docs/app.md docs/stand-ins.md docs/development.md; do
  grep -q "($guide)" "$readme" || fail "README does not link to $guide"
done

# The command lines of the "Five command lines" block, continuations joined.
mapfile -t lines < <(sed -n '/^## Five command lines/,/^## /p' "$readme" | sed -n '/^```sh/,/^```$/p' |
  sed '/^```/d' | sed -e ':a' -e '/\\$/N; s/\\\n//; ta' | sed 's/ *#.*//')
[ ${#lines[@]} -eq 5 ] || fail "expected five command lines in the README, found ${#lines[@]}"
mkdir -p "$tmp/work" "$tmp/bin"
ln -s "$korvane" "$tmp/bin/korvane"
for line in "${lines[@]}"; do
  [[ $line == "korvane "* ]] || { fail "not a korvane command line: $line"; continue; }
  (cd "$tmp/work" && env -i PATH="$tmp/bin:/usr/bin:/bin" HOME="$tmp" TMPDIR="$tmp" LC_ALL=C bash -c "$line" >/dev/null 2>"$tmp/err")
  status=$?
  [ "$status" -eq 2 ] || fail "'$line' exits $status on a missing input, not 2: $(cat "$tmp/err")"
done

# The reference names every option.
for option in $("$korvane" --help | grep -E '^ +-' | sed -E 's/^ +//; s/(  ).*//' | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
  grep -q -- "$option" "$src/docs/cli.md" || fail "docs/cli.md does not describe $option"
done
finish
