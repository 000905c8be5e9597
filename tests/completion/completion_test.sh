#!/bin/bash
# The bash completion of tavo and zkobj: each line of the table below is a command line
# typed so far and the words completion must offer for its last word, in a directory
# holding a few files. Run as: completion_test.sh COMPLETION_DIR
set -u
dir=$1
. "$dir/tavo"
. "$dir/zkobj"
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir src
touch old.P22 patch.obj

failed=0
# offers FUNCTION "WORDS TYPED" "EXPECTED OFFERS, sorted"
offers() {
  local fn=$1 line=$2 want=$3 got
  read -r -a COMP_WORDS <<< "$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  "$fn"
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
  got=${got% }
  if [[ $got != "$want" ]]; then
    echo "FAIL: '$line': offered '$got', want '$want'"
    failed=1
  fi
}

offers _tavo "tavo /" "/DELETE /EXTRACT /INSERT"
offers _tavo "tavo /ex" "/EXTRACT"
offers _tavo "tavo /INSERT $work/pa" "$work/patch.obj"
offers _tavo "tavo /INSERT $work/" "$work/old.P22 $work/patch.obj $work/src"
offers _tavo "tavo /DELETE lib-o" "lib-old.P22"
offers _tavo "tavo /DELETE LIB-" "LIB-old.P22 LIB-patch.obj LIB-src"
offers _tavo "tavo /INSERT =ol" "=old.P22"
offers _tavo "tavo /INSERT sourcepath-" "sourcepath-src"
offers _tavo "tavo /INSERT p" "paramin- patch.obj"
offers _tavo "tavo /DELETE e" "entry-"
offers _zkobj "zkobj " "build check diff list order refs show"
offers _zkobj "zkobj r" "refs"
offers _zkobj "zkobj refs -" "--dot --help --json --object --who"
offers _zkobj "zkobj order --c" "--check"
offers _zkobj "zkobj refs --who " ""
offers _zkobj "zkobj refs --who printf o" "old.P22"
offers _zkobj "zkobj d" "diff"
offers _zkobj "zkobj --" "--help --json --version"
offers _zkobj "zkobj list -" "--help --json --object -d -l"
offers _zkobj "zkobj --json show --c" "--code"
offers _zkobj "zkobj build --" "--help --json"
offers _zkobj "zkobj diff old.P22 pa" "patch.obj"
offers _zkobj "zkobj check " "old.P22 patch.obj src"
exit $failed
