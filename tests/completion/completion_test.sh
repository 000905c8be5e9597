#!/bin/bash
# The bash completion of tavo and zkobj: each line of the table below is a command line
# typed so far and the words completion must offer for its last word, in a directory
# holding a few files and, with ZKOBJ (the program), a library whose module names
# complete. Run as: completion_test.sh COMPLETION_DIR [ZKOBJ]
set -u
dir=$1 zkobj=${2:-}
[[ -n $zkobj ]] && zkobj=$(cd "$(dirname "$zkobj")" && pwd)/$(basename "$zkobj")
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
  got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ')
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

# Module names, read with zkobj list: those tavo can select by name (lower case) after
# /DELETE or /EXTRACT and lib-NAME; show's NAME and refs' names as stored. A name is
# never expanded: $(touch x) stays a name.
if [[ -n $zkobj ]]; then
  mkdir bin && ln -s "$zkobj" bin/zkobj && PATH=$work/bin:$PATH
  printf '%s\n' 'module 1 main' 'module 0' 'module 2 parser' 'module 3 PRINTF' \
    'module 2 pa$(touch' 'module 6 x)' 'end' | zkobj build - lib.P22 || failed=1
  offers _tavo "tavo /DELETE lib-lib pa" "pa\\\$\\(touch paramin- parser patch.obj"
  offers _tavo "tavo /extract LIB-lib.P22 m" "main"
  offers _tavo "tavo /DELETE lib-lib P" ""
  offers _tavo "tavo /INSERT lib-lib m" ""
  offers _tavo "tavo /DELETE lib-nosuch m" ""
  offers _zkobj "zkobj show lib.P22 P" "PRINTF"
  offers _zkobj "zkobj show --code lib p" "pa\\\$\\(touch parser"
  offers _zkobj "zkobj show l" "lib.P22"
  offers _zkobj "zkobj refs lib.P22 main m" "main"
  offers _zkobj "zkobj refs --who p lib.P22 x" "x\\)"
  offers _zkobj "zkobj refs lib.P22 --who PR" "PRINTF"
  [[ -e x ]] && { echo "FAIL: a module name was expanded"; failed=1; }
fi
exit $failed
