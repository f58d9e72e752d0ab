#!/bin/zsh -f
# zsh_capture.zsh COMPLETION_DIR LINE: the candidates zsh's completion system
# offers for LINE, one a line. An interactive zsh on a pseudo-terminal
# completes LINE with compadd wrapped to print what it is given; the shell
# exits once the completion is done.
zmodload zsh/zpty || exit 77
dir=$1 line=$2
zpty z zsh -f -i
zpty -w z "PROMPT= RPROMPT=; unsetopt zle_bell 2>/dev/null; fpath=(${(q)dir} \$fpath)"
zpty -w z 'autoload -Uz compinit; compinit -u -D'
zpty -w z 'bindkey "^I" complete-word'
zpty -w z 'null-line () { echo -E - $'"'"'\0'"'"' }; compprefuncs=( null-line ); comppostfuncs=( null-line exit )'
zpty -w z "zstyle ':completion:*' list-grouped false; zstyle ':completion:*' insert-tab false; zstyle ':completion:*' list-separator ''"
zpty -w z 'zmodload zsh/zutil'
zpty -w z 'compadd () {
  if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return $?; fi
  typeset -a __hits __dscr __tmp
  if (( $@[(I)-d] )); then
    __tmp=${@[$[${@[(i)-d]}+1]]}
    if [[ $__tmp == \(* ]]; then eval "__dscr=$__tmp"; else __dscr=( "${(@P)__tmp}" ); fi
  fi
  builtin compadd -A __hits -D __dscr "$@"
  setopt localoptions norcexpandparam extendedglob
  typeset -A apre hpre hsuf asuf
  zparseopts -E P:=apre p:=hpre S:=asuf s:=hsuf
  local i
  for i in {1..$#__hits}; do echo -E - "CAND:$IPREFIX$apre$hpre$__hits[$i]$hsuf$asuf"; done
}'
zpty -w z "$line"$'\t'
integer tog=0
local out
while zpty -r z out 2>/dev/null; do
  print -r -- "$out"
done | tr -d '\r' | grep -a '^CAND:' | sed 's/^CAND://' | sed '/^$/d' | sort -u
zpty -d z
