#!/bin/sh
# Every program's --help, as a newcomer first runs it: it answers on
# standard output with status 0 and shows one example run, a line
# "Example: PROGRAM ...", whose files of this repository exist (so that the
# example can be run as it stands from the top folder).
#
# usage: help_test.sh SOURCE_DIR PROGRAM...
source_dir=$1
shift
failed=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for program in "$@"; do
  name=$(basename "$program")
  # A private session: an engine asked for help must not meet the user's.
  if ! XDG_RUNTIME_DIR="$work" HOME="$work" "$program" --help >"$work/out" 2>"$work/err"; then
    echo "FAIL $name --help: exit status not 0: $(cat "$work/err")"
    failed=1
    continue
  fi
  example=$(grep "^Example: $name " "$work/out" | head -n 1)
  if [ -z "$example" ]; then
    echo "FAIL $name --help shows no line 'Example: $name ...'"
    failed=1
    continue
  fi
  missing=""
  for word in $example; do
    # A repository path: quotes and a WebCGM fragment are not part of it.
    path=$(printf '%s' "$word" | tr -d "'" | sed 's/#.*//')
    case "$path" in
      samples/* | tools/* | host/* | engine/* | viz/*)
        [ -e "$source_dir/$path" ] || missing="$missing $path" ;;
    esac
  done
  if [ -n "$missing" ]; then
    echo "FAIL $name --help example names files that are not there:$missing"
    failed=1
    continue
  fi
  echo "ok   $example"
done
# The samples' script answers --help (and a wrong word) without writing a
# sample: a copy of it in an empty tree must leave that tree as it was.
mkdir -p "$work/tree/samples"
cp "$source_dir/samples/make-samples.py" "$work/tree/samples/"
for args in --help "--bogus" "--picture"; do
  status=0
  python3 "$work/tree/samples/make-samples.py" $args >"$work/out" 2>"$work/err" || status=$?
  expected=2
  [ "$args" = --help ] && expected=0
  written=$(cd "$work/tree" && find . -type f ! -name make-samples.py)
  if [ $status -ne $expected ] || [ -n "$written" ] || grep -q Traceback "$work/err"; then
    echo "FAIL make-samples.py $args: exit $status (expected $expected), wrote: $written $(cat "$work/err")"
    failed=1
  elif [ "$args" = --help ] && ! grep -q "^Makes the bundled samples" "$work/out"; then
    echo "FAIL make-samples.py --help does not say what it makes"
    failed=1
  else
    echo "ok   make-samples.py $args"
  fi
done
exit $failed
