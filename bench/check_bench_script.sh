#!/usr/bin/env bash
# Proves that scripts/bench still runs end to end: a quick run of a few rows on the programs of a build
# must exit with 0 and print the table with a measurement in each of those rows. Nothing about the
# times themselves is checked.
#   check_bench_script.sh SCRIPT BUILD_FOLDER WORK_FOLDER
set -uo pipefail
script=$1 build=$2 work=$3
out=$work.out

mkdir -p "$work"
"$script" --quick --no-micro --runs 2 --sizes 1,10 --build "$build" --work "$work" \
    --rows 'change-true|files-change|list-' >"$out" 2>"$out.err"
code=$?
cat "$out"
if [ "$code" -ne 0 ]; then
    echo "scripts/bench exited with $code:"
    cat "$out.err"
    exit 1
fi

failed=0
expect() {
    if ! grep -Eq -- "$2" "$out"; then
        echo "missing: $1"
        failed=1
    fi
}
time='[0-9.]+ (µs|ms|s)'
expect "the machine it ran on" '^machine: .+, [0-9]+ cores'
expect "the commit" '^commit: +[0-9a-f]{7,}'
expect "the table's header" '^\| run \| measured \| against \| measured \| ratio \| goal \| runs \|$'
expect "the change against /bin/true" "^\| \`dorvocfg P image.qfactor=N\` .*\| $time \| /bin/true \| $time \| [0-9.]+ × \|"
expect "the files written by a change" '^\| files written for a one-key change .*\| [0-9]+ '
expect "the listing with 1 printer" "^\| \`dorvocfg -listprinters\` with 1 printer \| $time \|"
expect "the listing with 10 printers" "^\| \`dorvocfg -listprinters\` with 10 printers \| $time \| the same, 1 printer \| $time \|"
if [ "$(grep -c '^|' "$out")" -ne 6 ]; then
    echo "the table should have its header, its rule and the four rows asked for"
    failed=1
fi
exit $failed
