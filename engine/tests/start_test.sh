#!/usr/bin/env bash
# The engine program's starts as a user meets them: no usable run folder
# (a message and a non-zero exit), then a running engine and a second start
# from another folder whose relative, absolute and switch arguments reach
# the running engine as the files the user meant.
#   start_test.sh PATH-OF-QorEngine73
set -u
engine="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/qorstart.XXXXXX")"
pid=""
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for f in "$work"/*.err; do echo "--- $f" >&2; cat "$f" >&2; done
  exit 1
}
# Waits for a condition; the bound (60 s) only ends a hung test.
wait_for() {
  for _ in $(seq 600); do eval "$1" && return 0; sleep 0.1; done
  return 1
}

export XDG_RUNTIME_DIR="$work/run" TMPDIR="$work/tmp" XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_RUNTIME_DIR" "$TMPDIR" "$work/docs"
touch "$work/plain-file"

# Neither the session's run folder nor the temporary one can be made.
XDG_RUNTIME_DIR="$work/plain-file" TMPDIR="$work/plain-file" "$engine" x.cgm 2>"$work/nofolder.err"
rc=$?
[ "$rc" -ne 0 ] || fail "an engine without a run folder exited 0"
grep -q "no usable run folder: $work/plain-file/qorview" "$work/nofolder.err" ||
  fail "no reason on stderr"

"$engine" 2>"$work/first.err" &
pid=$!
# Requests are served once the engine is ready (its socket exists earlier).
wait_for 'grep -q "QorEngine73: ready" "$work/first.err"' || fail "the engine never became ready"

(cd "$work/docs" && "$engine" rel.cgm "$work/with blank.cgm" /p ./printed.cgm) 2>"$work/second.err"
rc=$?
[ "$rc" -eq 0 ] || fail "the second start exited $rc"
grep -qx "QorEngine73: handed over to the running engine (pid $pid)" "$work/second.err" ||
  fail "the second start did not say where its command line went"

wait_for 'grep -q "to print: $work/docs/printed.cgm" "$work/first.err"' || fail "nothing received"
grep -qx "QorEngine73: received a document to open: $work/docs/rel.cgm" "$work/first.err" ||
  fail "the relative path was not made absolute in the starting folder"
grep -qx "QorEngine73: received a document to open: $work/with blank.cgm" "$work/first.err" ||
  fail "the absolute path was not taken as a file"
grep -q "unparsed" "$work/first.err" && fail "an argument was left unparsed"

kill -TERM "$pid"
wait "$pid"
rc=$?
pid=""
[ "$rc" -eq 0 ] || fail "the engine exited $rc after SIGTERM"
echo "start_test: ok"
