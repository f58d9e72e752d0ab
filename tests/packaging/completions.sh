#!/usr/bin/env bash
# Drives the bash completion function with partial command lines, as bash
# does on Tab, and checks the candidates; then fish's completion through
# `complete -C`, and zsh's on a pseudo-terminal (zsh_capture.zsh), each
# when that shell is installed.
# Usage: completions.sh COMPLETIONS_DIR KORVANE_BIN_DIR
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/lib.sh"
completions="$(realpath "$1")" bindir="$(realpath "$2")"
completion="$completions/korvane.bash"
scratch
PATH="$bindir:$PATH"
# shellcheck disable=SC1090
. "$completion"

# An input tree: the project fixture, an .ipa, an .app folder, a file of
# another kind.
cp -r "$here/fixtures/Demo.xcodeproj" "$tmp/Demo.xcodeproj"
mkdir -p "$tmp/Demo.app" "$tmp/out"
touch "$tmp/Demo.ipa" "$tmp/notes.txt"
cd "$tmp" || exit 1

# complete LINE: the candidates for the last word of LINE (split as bash
# does with its default COMP_WORDBREAKS, which holds "="), sorted, one line.
complete_line() {
  local line="$1"
  local -a words
  read -r -a words <<<"${line//=/ = }"
  [[ $line == *" " ]] && words+=("")
  COMP_WORDS=("${words[@]}")
  COMP_CWORD=$((${#words[@]} - 1))
  COMP_LINE="$line"
  COMP_POINT=${#line}
  COMPREPLY=()
  _korvane
  printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ' ' | sed 's/ $//'
}

expect() { # LINE EXPECTED
  local got
  got=$(complete_line "$1")
  [ "$got" = "$2" ] || fail "'$1': expected '$2', got '$got'"
}

expect "korvane " "--help --version scan schemes"
expect "korvane sc" "scan schemes"
expect "korvane scan --fo" "--format"
expect "korvane scan Demo.ipa --format " "html json junit markdown sarif text xcode"
expect "korvane scan Demo.ipa --format=s" "sarif"
expect "korvane scan Demo.ipa --fail-on " "critical info never warning"
expect "korvane scan Demo.ipa --fail-on w" "warning"
expect "korvane scan Demo.ipa --language " "en system vi"
expect "korvane schemes Demo.xcodeproj --l" "--language"
expect "korvane schemes Demo.xcodeproj --e" ""
expect "korvane scan Demo.ipa --report j" "json= junit="
expect "korvane scan Demo.ipa --report html=o" "out"
expect "korvane scan Demo.ipa --output n" "notes.txt"
# Inputs: folders (bundles and projects are folders) and .ipa files only.
expect "korvane scan D" "Demo.app Demo.ipa Demo.xcodeproj"
expect "korvane scan " "Demo.app Demo.ipa Demo.xcodeproj out"
expect "korvane scan Demo.ipa " ""
# Schemes come from the command itself (its xcodebuild stand-in).
expect "korvane scan Demo.xcodeproj --scheme " "Demo"
expect "korvane scan --format json Demo.xcodeproj --quiet --scheme D" "Demo"
expect "korvane scan Demo.ipa --scheme " ""

if command -v fish >/dev/null; then
  fishComplete() {
    fish --no-config -c "source '$completions/korvane.fish'; complete -C'$1'" | cut -f1 | sort | tr '\n' ' ' | sed 's/ $//'
  }
  fishExpect() { local got; got=$(fishComplete "$1"); [ "$got" = "$2" ] || fail "fish: '$1': expected '$2', got '$got'"; }
  fishExpect "korvane " "scan schemes"
  fishExpect "korvane scan Demo.ipa --format " "html json junit markdown sarif text xcode"
  fishExpect "korvane scan Demo.ipa --fail-on " "critical info never warning"
  fishExpect "korvane scan Demo.ipa --language " "en system vi"
  fishExpect "korvane scan --report j" "json= junit="
  fishExpect "korvane scan Demo.xcodeproj --scheme " "Demo"
  fishExpect "korvane scan Demo." "Demo.app/ Demo.ipa Demo.xcodeproj/"
else
  echo "fish is not installed: its completion is not checked"
fi
if command -v zsh >/dev/null; then
  zsh -n "$completions/_korvane" || fail "zsh: _korvane does not parse"
  zshExpect() {
    local got
    got=$(timeout 60 zsh -f "$here/zsh_capture.zsh" "$completions" "$1" | tr '\n' ' ' | sed 's/ $//')
    [ "$got" = "$2" ] || fail "zsh: '$1': expected '$2', got '$got'"
  }
  zshExpect "korvane " "scan schemes"
  zshExpect "korvane scan --fa" "--fail-on"
  zshExpect "korvane scan Demo.ipa --format " "html json junit markdown sarif text xcode"
  zshExpect "korvane scan Demo.ipa --fail-on " "critical info never warning"
  zshExpect "korvane scan Demo.ipa --language " "en system vi"
  zshExpect "korvane scan --report j" "json= junit="
  zshExpect "korvane scan Demo.xcodeproj --scheme " "Demo"
  zshExpect "korvane scan D" "Demo.app Demo.ipa Demo.xcodeproj"
else
  echo "zsh is not installed: its completion is not checked"
fi
finish
