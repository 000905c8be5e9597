#!/bin/sh
# tools/skipped.sh on a ctest log: each skipped case with the reason GoogleTest gave it
# (lines joined), none for a passed case, "(no reason given)" for a bare GTEST_SKIP(),
# and many cases of one reason as one line. Run as: skipped_test.sh TOOLS_DIR
set -u
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/Testing/Temporary"
# case NAME OUTPUT VERDICT: one test's block as ctest logs it
case_() {
  printf '1/9 Testing: %s\n1/9 Test: %s\nCommand: "x"\nOutput:\n' "$1" "$1"
  printf -- '----------------------------------------------------------\n%s\n<end of output>\n' "$2"
  printf 'Test time =   0.00 sec\n----------------------------------------------------------\n%s\n' "$3"
}
skip='Skip regular expression found in output. Regex=[\[  SKIPPED \]]'
{
  case_ DiskFull.A "[ RUN      ] DiskFull.A
/src/diskfull_test.cpp:64: Skipped
a small tmpfs cannot be mounted here (mount tmpfs:
Operation not permitted)

[  SKIPPED ] DiskFull.A (0 ms)" "Test Pass Reason:
$skip"
  case_ Zk.Passes "[ RUN      ] Zk.Passes
[       OK ] Zk.Passes (0 ms)" "Test Passed."
  case_ Bare.Skip "/src/x.cpp:9: Skipped

[  SKIPPED ] Bare.Skip (0 ms)" "Test Pass Reason:
$skip"
  for n in 1 2 3 4 5; do
    case_ "Root.Case$n" "/src/h.cpp:2: Skipped
not root" "Test Pass Reason:
$skip"
  done
} > "$work/Testing/Temporary/LastTest.log"

want='Skipped, with their reasons:
  DiskFull.A: a small tmpfs cannot be mounted here (mount tmpfs: Operation not permitted)
  Bare.Skip: (no reason given)
  Root.Case1 and 4 more: not root'
got=$(sh "$1/skipped.sh" "$work")
[ "$got" = "$want" ] || { printf 'FAIL: got\n%s\nwant\n%s\n' "$got" "$want"; exit 1; }
rm "$work/Testing/Temporary/LastTest.log"
[ -z "$(sh "$1/skipped.sh" "$work")" ] || { echo "FAIL: words without a log"; exit 1; }
