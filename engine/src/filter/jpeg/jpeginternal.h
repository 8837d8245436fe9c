// jpeginternal.h: the error manager of the JPEG filter's library objects, shared
// with the CGM reader's JPEG tiles (which also use the filter's managers).
#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

struct JpegErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;  // set by the function that made the object, right before
};

// The library's standard manager with the exit replaced by a jump back to
// err->jump and messages kept quiet.
jpeg_error_mgr* JPG_InitErrors(JpegErrorManager* err);
