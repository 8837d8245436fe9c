#!/usr/bin/env bash
# A drawing opened in the engine shows in a control's window: the engine is
# started, qv-client hands it an 800x600 window and opens a picture in it;
# the window's pixels are compared with the golden picture, and a resize to
# half the size refits the view. A real outside CGM opens into a window, in
# the device mode and in OpenGL mode, a 3D assembly in both modes (drawn
# through OpenGL in each), and
# shows its picture (compared with its golden, which was checked by eye
# against the reference picture that comes with the file); its view copied
# as an SVG metafile renders, with an outside renderer, to a picture of 8
# times the window's size that shows the same drawing. A
# file no reader takes leaves the window without a document and qv-client
# says so. The windows show no tool bar: the pictures are the drawing's.
#   open_test.sh QV-CLIENT QORENGINE73 DATA-FOLDER HN2CONV
# The outside CGM is the data folder's allelm01.cgm (see its README.md).
# With QOR_WRITE_GOLDENS=1 the goldens are written instead of compared; with
# QOR_KEEP_WORK=1 the work folder (pictures, copies, logs) is kept and named.
set -u
client="$1" engine="$2" data="$3" conv="$4"
samples="$(cd "$(dirname "$0")/../../../samples" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/qvopen.XXXXXX")"
pid=""
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  [ -n "${QOR_KEEP_WORK:-}" ] && echo "kept $work" >&2 || rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for f in "$work"/*.err; do [ -s "$f" ] && { echo "--- $f" >&2; cat "$f" >&2; }; done
  exit 1
}
export XDG_RUNTIME_DIR="$work/run" TMPDIR="$work/tmp" XDG_CONFIG_HOME="$work/config"
export XDG_CACHE_HOME="$work/cache" MESA_SHADER_CACHE_DISABLE=true
export QOR_ENGINE="$engine" LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=1 EGL_PLATFORM=surfaceless
mkdir -p "$XDG_RUNTIME_DIR" "$TMPDIR" "$XDG_CONFIG_HOME"

"$engine" 2>"$work/engine.err" &
pid=$!
# The bound (60 s) only ends a hung test.
for _ in $(seq 600); do "$client" ping >/dev/null 2>&1 && break; sleep 0.1; done
"$client" ping >/dev/null 2>"$work/ping.err" || fail "the engine did not answer"

"$client" open "$samples/sample.png" --no-toolbar --size 800x600 --snapshot "$work/gdi.png" \
  --size 400x300 --snapshot "$work/half.png" 2>"$work/open.err" || fail "open failed"
# The view copied as a metafile (SVG at 8 times the window's size), then
# the same window drawn again: the copy leaves the view's zoom as it was.
# The engine writes the copy into its private temporary folder, not into
# the shared one, where others could read or plant it.
"$client" open "$data/allelm01.cgm" --no-toolbar --size 800x600 --snapshot "$work/cgm.png" \
  --copy-view "$work/copy.svg" --size 800x600 --snapshot "$work/cgm-again.png" \
  >"$work/cgm.out" 2>"$work/cgm.err" || fail "the CGM did not open"
[ -s "$work/cgm.png" ] || fail "no snapshot of the CGM"
[ -s "$work/copy.svg" ] || fail "no copy of the view"
private="$XDG_CONFIG_HOME/KORVATH/QorDraw/temp"
grep -q "made as $private/QV" "$work/cgm.out" || fail "the copy was not made privately: $(cat "$work/cgm.out")"
[ "$(stat -c %a "$private")" = 700 ] || fail "the private temporary folder is open to others"
ls "$TMPDIR"/QV* "$private"/QV* >/dev/null 2>&1 && fail "the engine's temporary copy was left behind"
# OpenGL mode (for qv-client's run only: it starts an engine of its own in a
# private session): the engine draws the document into its own view window
# inside the control's window, whose pixels qv-client composites into the
# snapshot;
# a resize makes the view window again at the new size. The OpenGL picture
# is not the device picture: edges of filled shapes are drawn whole around
# the fill (the device picture's fill covers parts of them) and curves step
# differently; it has its own goldens. Then back to the device mode.
"$client" open "$data/allelm01.cgm" --no-toolbar --gl --size 800x600 --snapshot "$work/gl.png" \
  --size 400x300 --snapshot "$work/gl-half.png" >/dev/null 2>"$work/gl.err" \
  || fail "the CGM did not open in OpenGL mode"
"$client" open "$samples/sample.png" --no-toolbar --gdi --snapshot "$work/gdi-again.png" \
  >/dev/null 2>"$work/gdi-again.err" || fail "the device mode did not come back"
# The 3D assembly: its shapes beside it, the bracket converted from OBJ.
"$conv" "$here/../../hn2conv/tests/data/bracket.obj" "$work/bracket.hng" 2>"$work/conv.err" \
  || fail "hn2conv did not convert the bracket"
cp "$here/../../../viz/viz_adapters/src/lodex/readers/hn/tests/data/cube_normals.hng" "$work/cube.hng"
cp "$data/bench.hns" "$work/bench.hns"
"$client" open "$work/bench.hns" --no-toolbar --gl --size 400x300 --snapshot "$work/hn.png" \
  >/dev/null 2>"$work/hn.err" || fail "the 3D assembly did not open"
# The same assembly in the user's engine, in the device mode: a document of
# 3D content is drawn through OpenGL whatever the mode, so its picture is the
# OpenGL one.
"$client" open "$work/bench.hns" --no-toolbar --size 400x300 --snapshot "$work/hn-device.png" \
  >/dev/null 2>"$work/hn-device.err" || fail "the 3D assembly did not open in the device mode"
rsvg-convert -o "$work/copy.png" "$work/copy.svg" 2>"$work/rsvg.err" || fail "the copy is no SVG"
rsvg-convert -z 0.125 -b white -o "$work/copy-small.png" "$work/copy.svg" \
  2>"$work/rsvg.err" || fail "the copy is no SVG"

if [ "${QOR_WRITE_GOLDENS:-0}" = 1 ]; then
  cp "$work/gdi.png" "$data/sample-800x600.png"
  cp "$work/half.png" "$data/sample-400x300.png"
  cp "$work/cgm.png" "$data/allelm01-800x600.png"
  cp "$work/gl.png" "$data/allelm01-gl-800x600.png"
  cp "$work/gl-half.png" "$data/allelm01-gl-400x300.png"
  cp "$work/hn.png" "$data/bench-gl-400x300.png"
  exit 0
fi
py=/usr/bin/python3
$py "$here/compare.py" same "$work/gdi.png" "$data/sample-800x600.png" || fail "800x600 picture"
$py "$here/compare.py" same "$work/half.png" "$data/sample-400x300.png" || fail "400x300 picture"
$py "$here/compare.py" refit "$work/gdi.png" "$work/half.png" || fail "refit"
$py "$here/compare.py" same "$work/cgm.png" "$data/allelm01-800x600.png" || fail "CGM picture"
$py "$here/compare.py" same "$work/cgm-again.png" "$data/allelm01-800x600.png" \
  || fail "the view after its copy"
$py "$here/compare.py" same "$work/gl.png" "$data/allelm01-gl-800x600.png" \
  || fail "the OpenGL picture"
$py "$here/compare.py" same "$work/gl-half.png" "$data/allelm01-gl-400x300.png" \
  || fail "the OpenGL picture after a resize"
$py "$here/compare.py" same "$work/gdi-again.png" "$data/sample-800x600.png" \
  || fail "the device picture after OpenGL mode"
$py "$here/compare.py" same "$work/hn.png" "$data/bench-gl-400x300.png" \
  || fail "the 3D assembly's picture"
$py "$here/compare.py" same "$work/hn-device.png" "$data/bench-gl-400x300.png" \
  || fail "the 3D assembly's picture in the device mode"
$py "$here/compare.py" size "$work/copy.png" 6400 4800 || fail "the copy's size"
$py "$here/compare.py" like "$work/copy-small.png" "$data/allelm01-800x600.png" \
  || fail "the copy's picture"

printf 'not a drawing\n' >"$work/plain.txt"
if "$client" open "$work/plain.txt" --no-toolbar --snapshot "$work/none.png" 2>"$work/bad.err"; then
  fail "an unreadable file opened"
fi
grep -q "cannot open $work/plain.txt: not a drawing this engine reads" "$work/bad.err" ||
  fail "no reason given for the unreadable file"
[ -e "$work/none.png" ] && fail "a snapshot was written without a document"
: >"$work/bad.err"

"$client" shutdown
wait "$pid" || true
pid=""
exit 0
