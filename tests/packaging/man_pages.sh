#!/usr/bin/env bash
# The man pages and --help name the same options, both ways, and the
# command's page every exit status its help lists.
# Usage: man_pages.sh MAN_DIR KORVANE [KORVANE_APP]
set -uo pipefail
. "$(dirname "$0")/lib.sh"
need groff
mandir="$1" korvane="$2" app="${3:-}"

# Option names at the start of an option entry: "  -q, --quiet   ..." in
# --help, a definition line in the man page's OPTIONS section.
# In the man page the definitions are indented by 7 columns, their text
# further.
optionsOf() { grep -E "^${1:- +}-" | sed -E 's/^ +//; s/(  |\t).*//' | grep -oE '(^|[ ,])--?[A-Za-z][A-Za-z-]*|^ *--( |$)' |
  tr -d ' ,' | sed 's/^$/--/' | sort -u; }
render() { zcat -f "$1" | LC_ALL=C MANWIDTH=200 groff -man -Tascii -rLL=200n 2>/dev/null | col -b; }
section() { awk -v want="$1" '/^[A-Z][A-Z ]+$/ { on = ($0 == want); next } on'; }

compare() { # NAME HELP-TEXT MAN-TEXT
  local name="$1" helpOptions manOptions
  helpOptions=$(printf '%s\n' "$2" | optionsOf)
  manOptions=$(printf '%s\n' "$3" | section OPTIONS | optionsOf ' {7}')
  [ -n "$helpOptions" ] || fail "$name: no option found in --help"
  local missing extra
  missing=$(comm -23 <(echo "$helpOptions") <(echo "$manOptions"))
  extra=$(comm -13 <(echo "$helpOptions") <(echo "$manOptions"))
  [ -z "$missing" ] || fail "$name(1) lacks options --help lists: $(echo $missing)"
  [ -z "$extra" ] || fail "$name(1) lists options --help does not: $(echo $extra)"
}

page=$(render "$mandir/korvane.1.gz")
help=$("$korvane" --help)
compare korvane "$help" "$page"
helpStatuses=$(printf '%s\n' "$help" | sed -n '/^Exit status:/,$p' | grep -oE '^  [0-9]+ ' | tr -d ' ' | sort -u)
manStatuses=$(printf '%s\n' "$page" | section "EXIT STATUS" | grep -oE '^ +[0-9]+$' | tr -d ' ' | sort -u)
[ -n "$helpStatuses" ] && [ "$helpStatuses" = "$manStatuses" ] ||
  fail "exit statuses differ: --help $(echo $helpStatuses), korvane(1) $(echo $manStatuses)"
for heading in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" "SEE ALSO"; do
  printf '%s\n' "$page" | grep -qx "$heading" || fail "korvane(1) has no $heading section"
done

if [ -n "$app" ]; then
  page=$(render "$mandir/korvane-app.1.gz")
  help=$(env -i PATH=/usr/bin:/bin HOME="${HOME:-/tmp}" "$app" --help 2>/dev/null)
  compare korvane-app "$help" "$page"
  printf '%s\n' "$page" | grep -qx "EXIT STATUS" || fail "korvane-app(1) has no EXIT STATUS section"
fi
finish
