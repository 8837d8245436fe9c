#!/bin/sh
# Makes the golden pictures of offscreen_test.cpp again from the current
# renderer (software OpenGL, one thread). Look at every picture before
# committing it.
#   engine/render/offscreen/tests/data/make-goldens.sh <build folder>
set -e
build=${1:?build folder}
here=$(cd "$(dirname "$0")" && pwd)
LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=1 EGL_PLATFORM=surfaceless \
QOR_OFFSCREEN_GOLDEN_OUT="$here" "$build/engine/render/test_engine_render_offscreen"
