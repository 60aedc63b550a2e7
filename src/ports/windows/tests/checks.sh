# shellcheck shell=sh
# Counting the checks of the Windows program's test scripts: pass and fail
# print one line a check, summary the totals, and is false when a check
# failed. Sourced by run_cases.sh and console_test.sh.

passed=0
failed=0

pass() {
    passed=$((passed + 1))
    echo "ok     $*"
}

fail() {
    failed=$((failed + 1))
    echo "FAILED $*"
}

summary() {
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}
