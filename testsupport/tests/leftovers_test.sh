#!/usr/bin/env bash
# Test programs leave nothing behind: each one given runs with a home and a
# temporary folder of its own (and none of the session's folders set, as in
# a plain shell), and afterwards both are empty and /dev/shm holds no object
# named after its process. The programs chosen make what a test run used to
# leave: a picture written to the temporary folder, Mesa's shader cache in
# the home folder, the channel memory and a mutex of their own in /dev/shm.
#   leftovers_test.sh TEST-PROGRAM GTEST-FILTER [TEST-PROGRAM GTEST-FILTER ...]
set -u
work="$(mktemp -d "${TMPDIR:-/tmp}/qorleft.XXXXXX")"
trap 'rm -rf "$work"' EXIT
status=0
while [ $# -ge 2 ]; do
  program="$1" filter="$2"
  shift 2
  rm -rf "$work/home" "$work/tmp"
  mkdir -p "$work/home" "$work/tmp"
  # Only objects made while the program ran count: one left by an earlier
  # process that had the same number (numbers are reused) is not its own.
  ls /dev/shm | sort >"$work/shm-before"
  env -u XDG_RUNTIME_DIR -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u TEST_TMPDIR \
    HOME="$work/home" TMPDIR="$work/tmp" TEST_TMPDIR="$work/tmp" \
    "$program" --gtest_filter="$filter" >"$work/out" 2>&1 &
  pid=$!
  if ! wait "$pid"; then
    echo "FAIL: $program ($filter) failed:" >&2
    cat "$work/out" >&2
    status=1
    continue
  fi
  left="$(cd "$work" && find home tmp -mindepth 1 | head -20)"
  shm="$(ls /dev/shm | sort | comm -13 "$work/shm-before" - | grep -E "(^|_)$pid(_|$)" || true)"
  if [ -n "$left$shm" ]; then
    echo "FAIL: $(basename "$program") ($filter) left behind:" $left $shm >&2
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "leftovers_test: ok"
exit "$status"
