// pmetaplay.h: playing a recorded metafile into a device context.
//
// A metafile here is the SVG text our own recorder writes (cairo's SVG
// surface, see platform/print/pprintdc.h): the counterpart of an enhanced
// metafile. The player reads exactly what that recorder writes and draws it
// through cairo into any device context, stretched from the recording's
// view box into a rectangle, as an enhanced metafile is played into a
// rectangle:
//   - groups (`g`) with transforms, opacity and clip paths;
//   - paths and rectangles with fill (colour, opacity, rule) and stroke
//     (colour, opacity, width, caps, joins, miter limit, dashes);
//   - glyph `symbol`s and images drawn through `use`;
//   - `image`s holding a base64 PNG data URI (decoded with libpng);
//   - fills and strokes by surface patterns and linear or radial gradients.
// Anything else in the file is skipped with a log line; nothing in it can
// make the player read another file or the network.
//
// The reader is meant for files of outside origin too: the XML parser runs
// with network access, DTD loading and entity substitution off; the file's
// size, the nesting of groups and uses, the number of elements drawn and the
// pixels of images and patterns are bounded.
//
// Pixels: drawing is aliased (as the device contexts' own drawing is),
// images are sampled nearest, and the result is laid over the context's
// pixels within its clip. A sink context (printer) receives the result as
// one opaque image, uncovered parts white.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gdi/pgdidc.h"
#include "base/qortypes.h"

// Largest metafile the player reads (bytes).
constexpr size_t kPMF_MaxFileBytes = size_t(64) << 20;

// Plays the metafile at path (UTF-8) into dc, its view box stretched onto
// rect (logical coordinates of dc). kNoErr when played (also when nothing of
// it falls inside the clip); kErrBadArg for a null argument or an empty
// rectangle; kErrOpen when the file cannot be read; kErrBadFile when it is
// larger than kPMF_MaxFileBytes, not XML, or not an SVG document; kErrMemory
// when the pixels cannot be had.
int PMF_PlayMetafile(PG_DC* dc, const char* path, const Rect* rect);

// The same for a recording held in memory.
int PMF_PlayMetafileBytes(PG_DC* dc, const uint8_t* bytes, size_t size, const Rect* rect);

// Where the player reports what it skipped: one line of text (UTF-8) each.
// The default writes to standard error; null silences it. Returns the
// previous procedure.
using PMF_LogProc = void (*)(const char* line);
PMF_LogProc PMF_SetLogProc(PMF_LogProc proc);
