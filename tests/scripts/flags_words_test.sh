#!/usr/bin/env bash
# FlagsWords.cmake, the reader of the table of words that the flags tests
# are made from, against tables whose faults are known: each bad table is
# refused, naming its line's number; a table with blank lines, comments and
# Windows line ends is read, every row of it.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
w=0000001000000010
good="5 3 $w $w $w 0010"

# expect NAME REFUSAL-OR-ROWS: the table on standard input; a refusal is
# what the reader's message must hold after the table's name (":N: " and
# the fault, N its line's number), a number the rows it must make.
expect() {
  local name=$1 expected=$2
  cat >"$scratch/$name.txt"
  local log status
  log=$(cmake -DINPUT="$scratch/$name.txt" -DOUTPUT="$scratch/$name.inc" -P "$root/tests/FlagsWords.cmake" 2>&1)
  status=$?
  # CMake folds a long message over lines.
  log=$(tr -s ' \n' ' ' <<<"$log")
  if [[ "$expected" =~ ^[0-9]+$ ]]; then
    local rows
    rows=$(grep -c '^{' "$scratch/$name.inc" 2>/dev/null)
    if [ "$status" = 0 ] && [ "$rows" = "$expected" ]; then
      echo "ok   $name"
      return
    fi
    echo "FAIL $name: status $status, ${rows:-no} rows, expected $expected: $log"
  elif [ "$status" != 0 ] && [[ "$log" == *"$name.txt$expected"* ]]; then
    echo "ok   $name"
    return
  else
    echo "FAIL $name: status $status, expected a refusal \"$name.txt$expected\": $log"
  fi
  failures=$((failures + 1))
}

printf '# a comment\n\n%s\n  \n%s\n' "$good" "$good" | expect blank_lines_and_comments 2
printf '%s\r\n%s\r\n' "$good" "$good" | expect windows_line_ends 2
printf '%s\n%s 1\n' "$good" "$good" | expect seven_fields ":2: six fields expected, not 7"
printf '%s\n# x\n5 3 %s %s %s\n' "$good" "$w" "$w" "$w" | expect five_fields ":3: six fields expected, not 5"
printf '%s\n5 3 %s %s %s 00101\n' "$good" "$w" "$w" "$w" | expect nzcv_of_five_digits ":2: not NZCV as four binary digits: 00101"
printf '5 3 %s0 %s %s 0010\n' "$w" "$w" "$w" | expect word_of_seventeen_digits ":1: not a word of sixteen binary digits"
printf '5 3 %s %s 000000100000002 0010\n' "$w" "$w" | expect word_not_binary ":1: not a word of sixteen binary digits"
printf '0x10 3 %s %s %s 0010\n' "$w" "$w" "$w" | expect hexadecimal_operand ":1: not an unsigned 32-bit decimal operand: 0x10"
printf '5 010 %s %s %s 0010\n' "$w" "$w" "$w" | expect octal_looking_operand ":1: not an unsigned 32-bit decimal operand: 010"
printf '4294967296 3 %s %s %s 0010\n' "$w" "$w" "$w" | expect operand_over_32_bits ":1: not an unsigned 32-bit decimal operand: 4294967296"
printf '# nothing but this\n\n' | expect no_rows ": no rows"

[ "$failures" = 0 ]
