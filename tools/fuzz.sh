#!/bin/sh
# Smoke run of the fuzz target (make fuzz): a fresh seed corpus from the test builder,
# then a run of FUZZTIME seconds. A finding (a crash, a sanitizer report, a run that
# lost something) fails it and is kept in <build>/findings.
set -e
build=$(cd "$1" && pwd)
secs=${2:-40}
rm -rf "$build/corpus"
mkdir -p "$build/corpus/seeds" "$build/corpus/found" "$build/findings"
"$build/fuzz/fuzz_seeds" "$build/corpus/seeds"
# The words a parameter file is made of, and the cut between the input's files.
cat >"$build/corpus/words.dict" <<'WORDS'
"/insert"
"/delete"
"/extract"
"="
"-"
"lib-"
"entry-"
"paramin-p.txt"
"sourcepath-"
"HELP"
"x.obj"
"oldlib"
".p22"
".t22"
"\x0a%%TAVO-CUT%%\x0a"
"\x1a"
WORDS
log="$build/fuzz_run.log"
if ! "$build/fuzz/fuzz_run" -max_total_time="$secs" -timeout=10 -max_len=8192 \
    -print_final_stats=1 -artifact_prefix="$build/findings/" -dict="$build/corpus/words.dict" \
    "$build/corpus/found" "$build/corpus/seeds" >"$log" 2>&1; then
  tail -n 60 "$log"
  echo "fuzz_run: a finding; the input is in $build/findings"
  exit 1
fi
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
echo "fuzz_run: no finding in $runs runs of ${secs} s ($(ls "$build/corpus/found" | wc -l) new corpus inputs)"
