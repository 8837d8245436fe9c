// jpegmanagers.cpp: the error exit and the 4,096-byte source and
// destination managers. They run inside libjpeg's frames and jump out
// through ERREXIT; nothing here owns anything with a destructor.
#include <algorithm>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

#include "engine/document/import/importlog.h"
#include "engine/filter/jpeg/jpegfilter.h"
#include "engine/filter/jpeg/jpeginternal.h"

// Supplies the callbacks through which libjpeg reports errors and moves compressed bytes. The
// error manager, Destination and Source each start with the library's own struct, so the pointer
// libjpeg hands back can be cast to the larger record. A caller installs the error manager, calls
// setjmp, creates the library object and then attaches a source or destination. From there libjpeg
// drives the refills and flushes, and a failure logs its message and jumps to the caller's setjmp
// instead of returning.
void JPG_ErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  (*cinfo->err->output_message)(cinfo);
  longjmp(err->jump, 1);
}

// The library's messages (its errors, and the warnings of damaged data it
// reads past) go into the import log when one is open, else nowhere.
void JPG_LogMessage(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  LogImportText(text, 1);
}

jpeg_error_mgr* JPG_InitErrors(JpegErrorManager* err) {
  // This fills in the whole public part, so the two overrides have to come after it.
  jpeg_std_error(&err->pub);
  err->pub.error_exit = &JPG_ErrorExit;
  err->pub.output_message = &JPG_LogMessage;
  return &err->pub;
}

namespace {

struct Destination {
  jpeg_destination_mgr pub;
  JpegDataTarget target;
  JOCTET* buffer;
};

// True only if all count bytes were taken; a short file write counts as failure, and so does a
// target with neither file nor memory.
bool WriteOut(Destination* d, const JOCTET* bytes, int32_t count) {
  if (count <= 0) return true;
  if (d->target.file) {
    int32_t n = count;
    return OS_WriteFileRaw(&n, d->target.file, bytes) == 0 && n == count;
  }
  return d->target.memory && FLT_MemoryAppend(d->target.memory, bytes, count) == 0;
}

void InitDestination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<Destination*>(cinfo->dest);
  d->buffer = static_cast<JOCTET*>(
      (*cinfo->mem->alloc_small)(j_common_ptr(cinfo), JPOOL_IMAGE, kJpegBufferSize));
  d->pub.next_output_byte = d->buffer;
  d->pub.free_in_buffer = kJpegBufferSize;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<Destination*>(cinfo->dest);
  // The whole buffer goes out whatever free_in_buffer says, because libjpeg calls this only when
  // the buffer is full and need not have updated that field.
  if (!WriteOut(d, d->buffer, kJpegBufferSize)) ERREXIT(cinfo, JERR_FILE_WRITE);
  d->pub.next_output_byte = d->buffer;
  d->pub.free_in_buffer = kJpegBufferSize;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<Destination*>(cinfo->dest);
  // Only the filled part is left to write: with 4,000 bytes free, the last 96 go out.
  const int32_t n = kJpegBufferSize - int32_t(d->pub.free_in_buffer);
  if (!WriteOut(d, d->buffer, n)) ERREXIT(cinfo, JERR_FILE_WRITE);
}

struct Source {
  jpeg_source_mgr pub;
  JpegDataTarget source;
  boolean startOfFile;
  JOCTET* buffer;
  JpegSourceCut cut;
};

void InitSource(j_decompress_ptr dinfo) {
  reinterpret_cast<Source*>(dinfo->src)->startOfFile = TRUE;
}

boolean FillInputBuffer(j_decompress_ptr dinfo) {
  auto* s = reinterpret_cast<Source*>(dinfo->src);
  int32_t n = 0;
  if (s->source.file) {
    n = kJpegBufferSize;
    const int status = OS_ReadFileRaw(s->source.file, &n, s->buffer);
    // A short last block arrives with an end-of-data status and still counts; any other failure is
    // treated as no data.
    if (status != 0 && !(status == kErrEndOfData && n > 0)) n = 0;
  } else if (s->source.memory) {
    n = FLT_MemoryTake(s->source.memory, s->buffer, kJpegBufferSize);
  }
  if (n <= 0) {
    // Only a source that has not yet delivered a byte is an error here; later shortages are
    // patched below.
    if (s->startOfFile) ERREXIT(dinfo, JERR_INPUT_EMPTY);
    // Keep the first cut only, since further empty reads would record a later position than where
    // the data really ended.
    if (!s->cut.cut)
      s->cut = JpegSourceCut{true, dinfo->input_iMCU_row, dinfo->input_scan_number};
    WARNMS(dinfo, JWRN_JPEG_EOF);
    s->buffer[0] = 0xFF;
    s->buffer[1] = JPEG_EOI;
    n = 2;
  }
  s->pub.next_input_byte = s->buffer;
  s->pub.bytes_in_buffer = size_t(n);
  s->startOfFile = FALSE;
  return TRUE;
}

void SkipInputData(j_decompress_ptr dinfo, long count) {
  auto* s = reinterpret_cast<Source*>(dinfo->src);
  if (count <= 0) return;
  // Each refill yields at least two bytes or jumps out, so this ends even when the skip runs past
  // the data. Skipping 5,000 with 1,000 buffered leaves 4,000, taken from the next block.
  while (count > long(s->pub.bytes_in_buffer)) {
    count -= long(s->pub.bytes_in_buffer);
    FillInputBuffer(dinfo);
  }
  s->pub.next_input_byte += count;
  s->pub.bytes_in_buffer -= size_t(count);
}

void TermSource(j_decompress_ptr) {}

}  // namespace

void JPG_SetDestination(jpeg_compress_struct* cinfo, const JpegDataTarget* target) {
  if (!cinfo->dest) {
    cinfo->dest = static_cast<jpeg_destination_mgr*>((*cinfo->mem->alloc_small)(
        j_common_ptr(cinfo), JPOOL_PERMANENT, sizeof(Destination)));
  }
  auto* d = reinterpret_cast<Destination*>(cinfo->dest);
  d->pub.init_destination = &InitDestination;
  d->pub.empty_output_buffer = &EmptyOutputBuffer;
  d->pub.term_destination = &TermDestination;
  d->target = *target;
  d->buffer = nullptr;
}

void JPG_SetSource(jpeg_decompress_struct* dinfo, const JpegDataTarget* source) {
  if (!dinfo->src) {
    dinfo->src = static_cast<jpeg_source_mgr*>((*dinfo->mem->alloc_small)(
        j_common_ptr(dinfo), JPOOL_PERMANENT, sizeof(Source)));
    // Allocated once with the record, so setting a source again on the same object reuses both.
    reinterpret_cast<Source*>(dinfo->src)->buffer = static_cast<JOCTET*>(
        (*dinfo->mem->alloc_small)(j_common_ptr(dinfo), JPOOL_PERMANENT, kJpegBufferSize));
  }
  auto* s = reinterpret_cast<Source*>(dinfo->src);
  s->pub.init_source = &InitSource;
  s->pub.fill_input_buffer = &FillInputBuffer;
  s->pub.skip_input_data = &SkipInputData;
  s->pub.resync_to_restart = &jpeg_resync_to_restart;
  s->pub.term_source = &TermSource;
  // An empty buffer makes the library's first read call FillInputBuffer.
  s->pub.bytes_in_buffer = 0;
  s->pub.next_input_byte = nullptr;
  s->source = *source;
  s->cut = JpegSourceCut{false, 0, 0};
}

JpegSourceCut JPG_SourceCut(jpeg_decompress_struct* dinfo) {
  // Valid only after JPG_SetSource, as the cast relies on its record.
  return reinterpret_cast<Source*>(dinfo->src)->cut;
}

int64_t JPG_SourceBytesLeft(jpeg_decompress_struct* dinfo) {
  auto* s = reinterpret_cast<Source*>(dinfo->src);
  int64_t behind = 0;
  if (s->source.file) {
    if (OS_GetBytesLeft(s->source.file, &behind) != kNoErr) return -1;
  } else if (s->source.memory) {
    behind = int64_t{s->source.memory->length} - s->source.memory->offset;
  }
  // Bytes already read ahead count too: of 10,000 in memory with 4,096 fetched and 600 consumed,
  // 3,496 + 5,904 = 9,400 remain.
  return int64_t(s->pub.bytes_in_buffer) + std::max<int64_t>(behind, 0);
}
