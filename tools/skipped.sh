#!/bin/sh
# After the tests: ctest's summary names a skipped case "(Skipped)" alone, so this lists
# each with the reason GoogleTest gave (GTEST_SKIP() << why), read from the log ctest
# has finished (the Makefile calls it after each ctest).
# Usage: sh tools/skipped.sh BUILD-DIRECTORY
log=$1/Testing/Temporary/LastTest.log
[ -f "$log" ] || exit 0
# Cases skipped for one reason are one line from the fourth on.
awk '
  /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); next }
  /^Output:$/ { inside = 1; why = ""; taking = 0; next }
  /^<end of output>$/ { inside = 0; next }
  inside && /: Skipped$/ { taking = 1; next }
  inside && /^\[  SKIPPED \]/ { taking = 0; next }
  inside && taking && NF > 0 { why = why (why == "" ? "" : " ") $0; next }
  /^Skip regular expression found in output/ {
    if (why == "") why = "(no reason given)"
    if (!(why in count)) reasons[n++] = why
    if (++count[why] <= 3) names[why, count[why]] = name
  }
  END {
    if (n > 0) print "Skipped, with their reasons:"
    for (i = 0; i < n; i++) {
      why = reasons[i]
      if (count[why] > 3) { print "  " names[why, 1] " and " count[why] - 1 " more: " why; continue }
      for (k = 1; k <= count[why]; k++) print "  " names[why, k] ": " why
    }
  }
' "$log"
