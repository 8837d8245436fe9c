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

// Where the data of the source manager ran out: whether it did, the row of
// blocks the decoder was taking in (input_iMCU_row) and the scan it was
// reading when it did. The manager then gives the library an end-of-image
// marker, after which the library makes up the rest of the image.
struct JpegSourceCut {
  bool cut;
  uint32_t row;
  int scan;
};
JpegSourceCut JPG_SourceCut(jpeg_decompress_struct* dinfo);
// The compressed bytes the source can still give (in its buffer and
// behind it); -1 when that cannot be told.
int64_t JPG_SourceBytesLeft(jpeg_decompress_struct* dinfo);
