#!/bin/sh
# Makes drawing.png, the golden picture of qv_render_test.cpp, again from
# the current renderer. Look at the picture before committing it.
#   tools/qv-render/tests/data/make-golden.sh <build folder>
set -e
build=${1:?build folder}
here=$(cd "$(dirname "$0")" && pwd)
QOR_QV_RENDER_GOLDEN_OUT="$here" "$build/tools/qv-render/test_tools_qv_render" --gtest_filter='*Golden*'
