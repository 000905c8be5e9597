#!/bin/sh
# The demo: makes a sample library and object file in demo/, lists them with zkobj,
# runs /INSERT, /DELETE and /EXTRACT on them, showing each command, its listing and its
# exit code, and lists and checks the new libraries. It fails when a run ends otherwise
# than it should, so CI runs it too.
build=${1:-build}
tavo=$(cd "$build" && pwd)/tavo
mkdemo=$(cd "$build" && pwd)/mkdemo
zkobj=$(cd "$build" && pwd)/zkobj/zkobj
rm -rf demo && mkdir demo && cd demo || exit 1
"$mkdemo" || exit 1
echo "demo/: OLDLIB.P22 (main parser <sum> lexer tables printf) and PATCH.OBJ (parser checksum)"
failed=0
run() {
  want=$1
  shift
  echo
  echo "\$ tavo $*"
  "$tavo" "$@"
  code=$?
  echo "(exit code $code)"
  [ "$code" = "$want" ] || { echo "!! expected exit code $want"; failed=1; }
}
zk() {
  echo
  echo "\$ zkobj $*"
  "$zkobj" "$@" || { echo "!! zkobj exited with code $?"; failed=1; }
}
zk list OLDLIB.P22 PATCH.OBJ
run 0 /INSERT =NEWLIB patch.obj
run 0 /DELETE =SMALLER lib-newlib ENTRY-2 PRINTF
run 1 /EXTRACT =PARTS lib-newlib LEXER checksum NOSUCH
zk list newlib.P22 smaller.P22 parts.P22
zk check newlib.P22 smaller.P22 parts.P22
echo
ls -l
exit $failed
