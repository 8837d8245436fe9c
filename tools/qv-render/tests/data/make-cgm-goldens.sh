#!/bin/sh
# Makes the cgm-*.png golden pictures of qv_render_test.cpp again: the CGM
# fixtures of the reader (engine/cgm/tests/data, made by its
# make-fixtures.sh from plotutils and gnuplot; allelm01.cgm from the shared
# corpus) rendered by the current qv-render at 320 pixels wide. Look at
# every picture before committing it; compare cgm-allelm01.png with the
# corpus' reference picture allelm01.png.
#   tools/qv-render/tests/data/make-cgm-goldens.sh <build folder>
set -e
build=${1:?build folder}
here=$(cd "$(dirname "$0")" && pwd)
QOR_QV_RENDER_GOLDEN_OUT="$here" "$build/tools/qv-render/test_tools_qv_render" \
  --gtest_filter='*CgmDrawingsLikeTheirGoldens*'
