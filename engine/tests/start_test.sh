#!/usr/bin/env bash
# The engine program's starts as a user meets them: --help, --version and a
# wrong option; no usable run folder (a message and a non-zero exit); a
# first start whose only document is missing (it says why and ends with 1);
# a running engine that opened the document on its command line; second
# starts from another folder whose relative, absolute and switch arguments
# reach the running engine as the files the user meant, and which say what
# became of each (exit 1 when one did not open); a document printed by the
# running engine into a PDF file; the exit status after
# SIGTERM.
#   start_test.sh PATH-OF-QorEngine73
set -u
engine="$1"
samples="$(cd "$(dirname "$0")/../../samples" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/qorstart.XXXXXX")"
pid=""
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for f in "$work"/*.err "$work"/*.out; do [ -f "$f" ] && { echo "--- $f" >&2; cat "$f" >&2; }; done
  exit 1
}
# Waits for a condition; the bound (60 s) only ends a hung test.
wait_for() {
  for _ in $(seq 600); do eval "$1" && return 0; sleep 0.1; done
  return 1
}
has_line() { grep -qxF "$1" "$2"; }

export XDG_RUNTIME_DIR="$work/run" TMPDIR="$work/tmp" XDG_CONFIG_HOME="$work/config"
export XDG_CACHE_HOME="$work/cache" MESA_SHADER_CACHE_DISABLE=true
mkdir -p "$XDG_RUNTIME_DIR" "$TMPDIR" "$work/docs" "$work/a folder.cgm"
touch "$work/plain-file"
cp "$samples/sample.cgm" "$work/docs/rel.cgm"
cp "$samples/sample.png" "$work/with blank.png"

"$engine" --help >"$work/help.out" 2>"$work/help.err" || fail "--help exited non-zero"
grep -q "^usage: QorEngine73" "$work/help.out" || fail "--help printed no usage on stdout"
[ -s "$work/help.err" ] && fail "--help wrote on stderr"
[ "$("$engine" --version)" = "QorEngine73 (QorView 7.3)" ] || fail "--version"
"$engine" --frob x.cgm 2>"$work/option.err"
rc=$?
[ "$rc" -eq 2 ] || fail "an unknown option exited $rc, not 2"
grep -q "QorEngine73: unknown option --frob" "$work/option.err" || fail "no word on the option"
[ -e "$XDG_RUNTIME_DIR/qorview" ] && fail "a usage error started the engine"

# Neither the session's run folder nor the temporary one can be made.
XDG_RUNTIME_DIR="$work/plain-file" TMPDIR="$work/plain-file" "$engine" x.cgm 2>"$work/nofolder.err"
rc=$?
[ "$rc" -ne 0 ] || fail "an engine without a run folder exited 0"
grep -q "no usable run folder: $work/plain-file/qorview" "$work/nofolder.err" ||
  fail "no reason on stderr"

# A first start with nothing it can show ends at once.
"$engine" "$work/missing.cgm" 2>"$work/missing.err"
rc=$?
[ "$rc" -eq 1 ] || fail "a first start whose document is missing exited $rc"
has_line "QorEngine73: cannot open $work/missing.cgm: no such file" "$work/missing.err" ||
  fail "the missing document was not named with its reason"
[ -S "$XDG_RUNTIME_DIR/qorview/QorView3Class" ] && fail "the ended engine left its socket"

# The running engine prints to a PDF file of the test's own.
printf 'sink: pdf\noutput: %s\n' "$work/job.pdf" >"$work/printer.txt"
QOR_PRINTER="$work/printer.txt" "$engine" "$samples/sample.cgm" 2>"$work/first.err" &
pid=$!
# Requests are served once the engine is ready (its socket exists earlier).
wait_for 'grep -q "QorEngine73: ready" "$work/first.err"' || fail "the engine never became ready"
wait_for 'grep -q "QorEngine73: opened" "$work/first.err"' || fail "the document was not opened"
has_line "QorEngine73: opened $samples/sample.cgm" "$work/first.err" ||
  fail "the first start's document was not opened"

(cd "$work/docs" && "$engine" rel.cgm "$work/with blank.png") 2>"$work/second.err"
rc=$?
[ "$rc" -eq 0 ] || fail "the second start exited $rc"
has_line "QorEngine73: handed over to the running engine (pid $pid)" "$work/second.err" ||
  fail "the second start did not say where its command line went"
has_line "QorEngine73: opened $work/docs/rel.cgm" "$work/second.err" ||
  fail "the relative path was not made absolute in the starting folder"
has_line "QorEngine73: opened $work/with blank.png" "$work/second.err" ||
  fail "the absolute path was not taken as a file"
has_line "QorEngine73: opened $work/docs/rel.cgm" "$work/first.err" ||
  fail "the running engine did not say what it opened"

# Documents that cannot be opened: named with the reason, exit status 1.
(cd "$work/docs" && "$engine" "$work/a folder.cgm" gone.cgm /p ./printed.cgm) 2>"$work/third.err"
rc=$?
[ "$rc" -eq 1 ] || fail "a second start whose documents did not open exited $rc"
has_line "QorEngine73: cannot open $work/a folder.cgm: is a folder" "$work/third.err" ||
  fail "the folder was not named"
has_line "QorEngine73: cannot open $work/docs/gone.cgm: no such file" "$work/third.err" ||
  fail "the missing file was not named"
has_line "QorEngine73: cannot print $work/docs/printed.cgm: no such file" "$work/third.err" ||
  fail "the missing document to print was not named"

# A document to print goes to the running engine's printer.
cp "$samples/sample.cgm" "$work/docs/printed.cgm"
(cd "$work/docs" && "$engine" /p printed.cgm) 2>"$work/fourth.err"
rc=$?
[ "$rc" -eq 0 ] || fail "a second start that printed exited $rc"
has_line "QorEngine73: printed $work/docs/printed.cgm" "$work/fourth.err" ||
  fail "the document was not printed"
[ "$(head -c 5 "$work/job.pdf" 2>/dev/null)" = "%PDF-" ] || fail "the print job left no PDF file"
grep -q "unparsed\|ignored" "$work/first.err" && fail "an argument was left unparsed"

kill -TERM "$pid"
wait "$pid"
rc=$?
pid=""
[ "$rc" -eq 0 ] || fail "the engine exited $rc after SIGTERM"

# A first start that opened one of its documents runs; its exit tells.
"$engine" "$samples/sample.cgm" "$work/missing.cgm" 2>"$work/partly.err" &
pid=$!
wait_for 'grep -q "cannot open" "$work/partly.err"' || fail "the partly failing start said nothing"
kill -0 "$pid" 2>/dev/null || fail "a start that opened a document ended"
kill -TERM "$pid"
wait "$pid"
rc=$?
pid=""
[ "$rc" -eq 1 ] || fail "a start with a missing document exited $rc after SIGTERM"
echo "start_test: ok"
