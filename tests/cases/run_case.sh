#!/usr/bin/env bash
# Runs one whole-run case: copies the case's run directory to a scratch
# directory, runs the program there and checks the result with the case's
# "expect" script (after the case's own "run" script, when it has one), which
# sees STATUS, OUT (standard output), ERR (standard
# error) and RUN (the run directory, with its closing slash).
set -u
exe=$1 case_dir=$2 work=$3
# Threads that wait by spinning keep their cores while the suite runs many
# cases at once: a four-thread case then took minutes instead of seconds.
export OMP_WAIT_POLICY=${OMP_WAIT_POLICY:-passive}
rm -rf "$work" && mkdir -p "$work"
# A case that passed leaves nothing behind: the whole suite's run directories
# came to over 20 GB, which filled the disk of a machine running it. A failed
# case keeps its directory for a look; QV_KEEP_CASES=1 keeps every one.
trap 'rc=$?; if [[ $rc -eq 0 && -z ${QV_KEEP_CASES:-} ]]; then rm -rf "$work"; fi; exit $rc' EXIT
cp -r "$case_dir"/. "$work"/
rm -f "$work/expect" "$work/run"
args=(-d "$work/")
if [[ -f "$case_dir/args" ]]; then read -r -a extra < "$case_dir/args"; args+=("${extra[@]}"); fi
if [[ -f "$case_dir/run" ]]; then
  # A case that drives the program itself (signals, special files) sets STATUS.
  source "$case_dir/run"
else
  "$exe" "${args[@]}" > "$work/.stdout" 2> "$work/.stderr" < /dev/null
  STATUS=$?
fi
OUT="$work/.stdout" ERR="$work/.stderr" RUN="$work/"
export STATUS OUT ERR RUN
fail() { echo "case $(basename "$case_dir"): $*" >&2; echo "--- stdout"; cat "$OUT"; echo "--- stderr"; cat "$ERR"; exit 1; }
export -f fail
source "$case_dir/expect"
