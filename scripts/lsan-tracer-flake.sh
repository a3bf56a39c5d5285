#!/usr/bin/env bash
# Usage: lsan-tracer-flake.sh BUILD_DIR
# Succeeds when every test the last ctest run in BUILD_DIR failed passed all its own
# checks and then died only because LeakSanitizer's stop-the-world tracer crashed at exit
# ("Tracer caught signal 11", no leak report). That crash is a known, rare fault of the
# sanitizer runtime; it says nothing about the code under test, so such tests may be run
# once more. Anything else (a failed check, a leak, an ASan or UBSan report, a test that
# is no GoogleTest program) makes this fail.
set -euo pipefail
dir=$1
failed=$dir/Testing/Temporary/LastTestsFailed.log
log=$dir/Testing/Temporary/LastTest.log
[[ -s $failed && -s $log ]] || exit 1
while IFS= read -r entry; do
  name=${entry#*:}
  output=$(awk -v name="$name" '
    !on && /^[0-9]+\/[0-9]+ Test: / { on = (substr($0, index($0, ": ") + 2) == name); next }
    on && /^<end of output>$/ { exit }
    on { print }' "$log")
  grep -qF 'Tracer caught signal 11' <<<"$output" || exit 1
  grep -qF 'LeakSanitizer has encountered a fatal error' <<<"$output" || exit 1
  grep -qF '[  PASSED  ]' <<<"$output" || exit 1
  if grep -qE '\[  FAILED  \]|ERROR: [A-Za-z]+Sanitizer|runtime error:|SUMMARY: ' <<<"$output"; then
    exit 1
  fi
done <"$failed"
