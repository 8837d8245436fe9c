#!/bin/sh
# Writes the golden pictures of the dialog toolkit anew from a build folder:
#   qor_common/dialog/tests/data/make-goldens.sh build-folder
# Look at the new files before committing them.
set -e
build=${1:?build folder}
QOR_UPDATE_GOLDEN=1 LIBGL_ALWAYS_SOFTWARE=1 "$build/qor_common/dialog/test_qor_common_dialog" --gtest_filter='Golden.*'
