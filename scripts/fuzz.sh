#!/usr/bin/env bash
# Fuzzes every target built in BUILD for SECONDS each, starting from its kept corpus in tests/fuzz/corpus/.
# New inputs go to BUILD/fuzz-out/<target>/corpus, crashes, hangs and slow inputs to BUILD/fuzz-out/<target>/findings
# (copy a finding into the kept corpus once it is fixed, so that every test run replays it).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1 seconds=$2
status=0
for exe in "$build"/fuzz_*; do
    name=${exe##*/fuzz_}
    out="$build/fuzz-out/$name"
    rm -rf "$out"
    mkdir -p "$out"
    if ! "$exe" --seconds "$seconds" --out "$out" "$root/tests/fuzz/corpus/$name" 2>"$out/log"; then
        echo "fuzz_$name: findings in $out/findings: $(ls "$out/findings" | tr '\n' ' ')"
        tail -n 30 "$out/log"
        status=1
    fi
done
exit $status
