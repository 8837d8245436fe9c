#!/bin/sh
# Makes the golden pictures of golden_test.cpp (and the greeked text of
# text_test.cpp) again from the current
# painters: runs the test program with QOR_RENDER_GOLDEN_OUT set to this
# folder (software OpenGL, one thread). Look at every picture before
# committing it.
#   engine/render/painters/tests/data/make-goldens.sh <build folder>
set -e
build=${1:?build folder}
here=$(cd "$(dirname "$0")" && pwd)
LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=1 EGL_PLATFORM=surfaceless \
QOR_RENDER_GOLDEN_OUT="$here" "$build/engine/render/test_engine_render_painters" --gtest_filter='PainterGolden.*:TextPainter.GreekedTextAsItsFrame'
