#!/usr/bin/env bash
# .ci/check-pipes against scripts whose pipes are known: each case names the
# lines it must report, none for a safe form. Then the CI scripts
# themselves, which must have none.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
checker=$root/.ci/check-pipes
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# expect NAME LINES: the script on standard input, LINES the line numbers
# the checker must report, in order ("" for none).
expect() {
  local name=$1 lines=$2 script=$scratch/$1.sh
  cat >"$script"
  local output status reported
  output=$("$checker" "$script")
  status=$?
  reported=$(sed -n 's/^[^:]*:\([0-9]*\): .*/\1/p' <<<"$output" | tr '\n' ' ')
  reported=${reported% }
  local expected_status=0
  [ -n "$lines" ] && expected_status=1
  if [ "$reported" != "$lines" ] || [ "$status" != "$expected_status" ]; then
    echo "FAIL $name: reported lines [$reported] (status $status), expected [$lines] (status $expected_status)"
    [ -n "$output" ] && echo "$output"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

expect grep_q_under_pipefail 3 <<'SH'
#!/usr/bin/env bash
set -euo pipefail
objdump -T program | grep -qw __stack_chk_fail || exit 1
SH

expect no_pipefail_no_fault "" <<'SH'
#!/usr/bin/env bash
set -eu
objdump -T program | grep -qw __stack_chk_fail || exit 1
SH

expect each_early_reader "3 4 5 6 7 8" <<'SH'
#!/usr/bin/env bash
set -o pipefail
ls | head -n 1
ls | grep -m1 x
ls | grep -l x
ls | grep --quiet x
ls | grep --max-count=1 x
ls | sort | grep -Eq 'a|b' >/dev/null
SH

expect inside_a_command_substitution "3 4" <<'SH'
#!/usr/bin/env bash
set -uo pipefail
first=$(ls | head -1)
if ( dpkg -L p | grep -qx /usr/bin/p ); then :; fi
SH

expect continued_lines_report_their_start "3 6" <<'SH'
#!/usr/bin/env bash
set -o pipefail
objdump -T "$program" |
  grep -qw __stack_chk_fail ||
  fail "no protector"
"$1" -d "$2" | awk '{ print }' \
  | grep -q stack_chk_fail
SH

expect safe_forms "" <<'SH'
#!/usr/bin/env bash
set -euo pipefail
symbols=$(objdump -T program)
grep -qw __stack_chk_fail <<<"$symbols"
grep -q x file.txt
ls || grep -q x file.txt
ls | grep -c x
ls | grep -E -- ' -q [^ ]*'
echo 'ls | head -1' "ls | grep -q c" done
# ls | head
case "$1" in
a | b) ls ;;
esac
ls | tee log # | head
SH

expect here_document_bodies_are_text "" <<'SH'
#!/usr/bin/env bash
set -o pipefail
cat <<'TEXT'
ls | head -1
TEXT
cat <<-END
	ls | grep -q x
	END
SH

# The CI scripts as they stand: none.
if output=$("$checker"); then
  echo "ok   the CI scripts"
else
  echo "FAIL the CI scripts:"
  echo "$output"
  failures=$((failures + 1))
fi

[ "$failures" = 0 ]
