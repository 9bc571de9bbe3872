#!/usr/bin/env bash
# RunTranscript.cmake against a stand-in program whose output is known: a
# Windows build passes with either console's pause text after the expected
# output (Windows' own or wine's) and CRLF line ends, and fails without a
# pause text, with another text, or with other output; a native build
# allows no pause text of its own.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
printf 'a line\nanother\n' >"$scratch/expected"
: >"$scratch/input"

# expect NAME pass|fail WINDOWS_CONSOLE OUTPUT: the stand-in writes OUTPUT
# (printf's escapes) and exits 0.
expect() {
  local name=$1 outcome=$2 windows=$3 output=$4
  printf '#!/bin/sh\nprintf '"'"'%s'"'"'\n' "$output" >"$scratch/program"
  chmod +x "$scratch/program"
  local log status
  log=$(cmake -DPROGRAM="$scratch/program" -DWINDOWS_CONSOLE="$windows" \
    -DINPUT="$scratch/input" -DEXPECTED="$scratch/expected" \
    -P "$root/tests/RunTranscript.cmake" 2>&1)
  status=$?
  if { [ "$outcome" = pass ] && [ "$status" = 0 ]; } ||
    { [ "$outcome" = fail ] && [ "$status" != 0 ]; }; then
    echo "ok   $name"
  else
    echo "FAIL $name: expected to $outcome, cmake exited with $status"
    echo "$log"
    failures=$((failures + 1))
  fi
}

expect windows_console_pause pass ON 'a line\r\nanother\r\nPress any key to continue . . . '
expect wine_console_pause pass ON 'a line\r\nanother\r\nPress any key to continue... '
expect windows_without_a_pause fail ON 'a line\r\nanother\r\n'
expect windows_another_pause_text fail ON 'a line\r\nanother\r\nPress any key to continue.. '
expect windows_pause_twice fail ON 'a line\r\nanother\r\nPress any key to continue . . . Press any key to continue... '
expect windows_other_output fail ON 'a line\r\nother\r\nPress any key to continue . . . '
expect native_exact pass OFF 'a line\nanother\n'
expect native_with_a_pause_text fail OFF 'a line\nanother\nPress any key to continue . . . '

[ "$failures" = 0 ]
