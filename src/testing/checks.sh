# shellcheck shell=sh
# What the ports' end-to-end test scripts share: counting their checks,
# comparing files, and the address books that meet the line format at its
# edges. Sourced.

# --- Counting the checks --------------------------------------------------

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

# The first bytes of FILE, for a failed check.
show() {
    od -A d -c "$1" | head -8 | sed 's/^/         /'
}

# LABEL: the bytes of the file GOT are those of the file EXPECTED.
same_bytes() {
    label=$1 got=$2 expected=$3
    if [ -f "$got" ] && [ -f "$expected" ] && cmp -s "$got" "$expected"; then
        pass "$label"
    else
        fail "$label"
        echo "       got:"
        if [ -f "$got" ]; then show "$got"; else echo "         (no file)"; fi
        echo "       expected:"
        if [ -f "$expected" ]; then show "$expected"; else echo "         (no file)"; fi
    fi
}

# The totals; false when a check failed.
summary() {
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}

# --- Address books ---------------------------------------------------------

# N copies of the character C.
repeat() {
    printf "%$2s" '' | tr ' ' "$1"
}

# The line format at its edges: the worked examples, names of 80, 81 and 90
# bytes, a value of 253 bytes, lines of 254, 255, 300 and 600 bytes (cut
# into pieces), line feeds alone, zero bytes, 0xFF.
edge_lines() {
    printf 'A_B=xyz\r\n=x\r\nA=\r\nA=b=c_d\r\nA=x\nA=x\ry\r\nA\rB=x\r\n'
    printf '\r\n\nAB\r\nA\000=x\r\nA=x\000y\r\nunder_score=a_b\r\n'
    printf '\377=v\r\nF=\377\r\n'
    for n in 80 81 90; do
        printf '%s=n%s\r\n' "$(repeat N "$n")" "$n"
    done
    printf '=%s\r\n' "$(repeat V 253)"
    for n in 254 255 300 600; do
        printf 'L%s=%s\r\n' "$n" "$(repeat v $((n - 4 - ${#n})))"
    done
}

# ROUNDS times lines of every length from 0 to 300 bytes, every fifth with
# a line feed alone, then a last line with no line end: they meet the ends
# of a program's buffers at every offset.
sweep_lines() {
    awk -v rounds="$1" 'BEGIN {
        v = ""
        for (i = 0; i < 300; i++) { v = v "v" }
        for (round = 0; round < rounds; round++) {
            for (n = 0; n <= 300; n++) {
                printf "%d=%s%s", n, substr(v, 1, n), (n % 5 == 4 ? "\n" : "\r\n")
            }
        }
    }'
    printf 'last=no line end'
}
