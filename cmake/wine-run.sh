#!/bin/sh
# Runs a cross-built program under Wine: the build's emulator. Listing a suite's cases
# is tried three times, as Wine now and then fails to start a process at all; a case's
# own run is not retried here (ctest reruns a failed case once). Wine turns arguments
# and file names into the program's UTF-16 in the locale's character set: without one
# (a container's empty environment) that is ASCII, and the cases with other letters fail.
export LC_ALL=C.UTF-8
case " $* " in
  *" --gtest_list_tests "*) ;;
  *) exec wine "$@" ;;
esac
out=$(mktemp) || exit 1
trap 'rm -f "$out"' EXIT
for try in 1 2 3; do
  timeout 40 wine "$@" >"$out" 2>&1
  rc=$?
  [ $rc -eq 0 ] && [ -s "$out" ] && { cat "$out"; exit 0; }
  echo "wine-run: listing $1's cases failed (exit $rc), try $try of 3" >&2
done
cat "$out"
exit $rc
