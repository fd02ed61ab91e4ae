#!/bin/sh
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer, leak
# detection on) in build-fuzz/ (or the folder BREVANT_FUZZ_BUILD names) and runs them.
#
#   sh scripts/run-fuzz.sh short [SECONDS]          every target for SECONDS (default 10), two at
#                                                   a time, from the committed seeds; new inputs
#                                                   are thrown away. Fails on any finding.
#   sh scripts/run-fuzz.sh long TARGET|all [SECONDS [RUNS]]
#                                                   one target after the other (default 3600 s
#                                                   each, or RUNS executions if sooner), one job;
#                                                   the corpus grows in build-fuzz/corpus/<target>/
#                                                   and is kept for the next run. Prints the
#                                                   executions per target.
#
# Targets: fuzz/fuzz_<target>.cpp; seeds: fuzz/corpus/<target>/; dictionaries: fuzz/dict/.
# A crash, leak, hang (over 10 s) or out-of-memory input is written to <build folder>/findings/.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
mode=${1:-short}

# BREVANT_FUZZ_BUILD names a build folder configured with -DBREVANT_FUZZ=ON already (the test
# command passes its own, so the libraries are compiled once); otherwise build-fuzz/ is set up
# without the test suite. Assertions stay on there; -O1 and line tables only: faster runs.
build=${BREVANT_FUZZ_BUILD:-build-fuzz}
if [ "$build" = build-fuzz ]; then
    cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" \
        -DBREVANT_FUZZ=ON -DBREVANT_BUILD_TESTS=OFF -DCMAKE_CXX_COMPILER=clang++ >/dev/null
fi
jobs=$(nproc 2>/dev/null || echo 2)
cmake --build "$build" --target fuzzers -j"$jobs" >"$build/fuzz-build.log" 2>&1 \
    || { tail -50 "$build/fuzz-build.log"; exit 1; }

targets=$(ls fuzz/corpus)
mkdir -p "$build/findings" "$build/logs"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
if [ -f cmake/lsan.supp ]; then
    export LSAN_OPTIONS="suppressions=$root/cmake/lsan.supp:print_suppressions=0"
fi

# run_target NAME SECONDS OUTPUT_CORPUS [RUNS]: the seeds are read, new inputs go to
# OUTPUT_CORPUS; stops after SECONDS or RUNS executions, whichever comes first.
run_target() {
    name=$1
    seconds=$2
    out=$3
    runs_limit=${4:--1}
    dict=""
    if [ -f "fuzz/dict/$name.dict" ]; then
        dict="-dict=$root/fuzz/dict/$name.dict"
    fi
    mkdir -p "$out"
    log="$build/logs/$name.log"
    # shellcheck disable=SC2086
    if "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -runs="$runs_limit" -timeout=10 -rss_limit_mb=2048 \
        -close_fd_mask=1 -print_final_stats=1 $dict \
        -artifact_prefix="$root/$build/findings/$name-" "$out" "fuzz/corpus/$name" >"$log" 2>&1; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
        took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
        echo "fuzz: $name: ${runs:-?} executions in ${took:-$seconds} s, no finding"
    else
        echo "fuzz: $name: FINDING (see $log and $build/findings/)"
        grep -E "ERROR|SUMMARY|runtime error" "$log" | head -5
        return 1
    fi
}

case "$mode" in
short)
    seconds=${2:-10}
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/brevant-fuzz-corpus.XXXXXX")
    parallel=2
    if [ "$jobs" -lt 2 ]; then
        parallel=1
    fi
    failed=0
    # Two targets at a time; each runs on one core.
    pids=""
    for name in $targets; do
        run_target "$name" "$seconds" "$scratch/$name" &
        pids="$pids $!"
        if [ "$(echo $pids | wc -w)" -ge "$parallel" ]; then
            for pid in $pids; do
                wait "$pid" || failed=$((failed + 1))
            done
            pids=""
        fi
    done
    for pid in $pids; do
        wait "$pid" || failed=$((failed + 1))
    done
    rm -rf "$scratch"
    total=$(echo $targets | wc -w)
    echo "fuzz stage: $((total - failed)) of $total targets without a finding"
    [ "$failed" -eq 0 ]
    ;;
long)
    which=${2:?"name a target or all"}
    seconds=${3:-3600}
    runs_limit=${4:--1}
    if [ "$which" != all ]; then
        targets=$which
    fi
    for name in $targets; do
        run_target "$name" "$seconds" "$build/corpus/$name" "$runs_limit"
    done
    ;;
*)
    echo "usage: $0 short [SECONDS] | long TARGET|all [SECONDS [RUNS]]" >&2
    exit 2
    ;;
esac
