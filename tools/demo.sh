#!/bin/sh
# The demo: makes a sample library and object file in demo/, then runs /INSERT,
# /DELETE and /EXTRACT on them, showing each command, its listing and its exit code.
build=${1:-build}
tavo=$(cd "$build" && pwd)/tavo
mkdemo=$(cd "$build" && pwd)/mkdemo
rm -rf demo && mkdir demo && cd demo || exit 1
"$mkdemo" || exit 1
echo "demo/: OLDLIB.P22 (main parser <sum> lexer tables printf) and PATCH.OBJ (parser checksum)"
run() {
  echo
  echo "\$ tavo $*"
  "$tavo" "$@"
  echo "(exit code $?)"
}
run /INSERT =NEWLIB patch.obj
run /DELETE =SMALLER lib-newlib ENTRY-2 PRINTF
run /EXTRACT =PARTS lib-newlib LEXER checksum NOSUCH
echo
ls -l
