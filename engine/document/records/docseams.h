// docseams.h: what the resource tables ask of object modules that are not
// part of the object record: the deep copy of an object list (hatch and
// pattern tiles) and the named-entry key of an object's information.
//
// Each is a procedure of its module that the program's assembly hands over;
// the defaults keep the tables working on their own:
//   - the list copy copies records that own nothing beyond their bytes and
//     their children (paths, ellipses, Bezier paths, lines, groups, layers)
//     and raster images (their pixel maps are copied); any other object in
//     the list makes the copy fail with kErrBadHandle, freeing what was copied;
//   - the named-entry key reads 0 (none) and writes nothing; no object has
//     an information id.
#pragma once

#include <cstdint>

#include "engine/document/records/grobject.h"

// Deep copy of the list from first (siblings and children): 0, or a status
// with *out null.
using DocCopyObjectListProc = int (*)(GrObjectHandle first, GrObjectHandle* out);
DocCopyObjectListProc DOC_SetCopyObjectListProc(DocCopyObjectListProc proc);
int DOC_CopyObjectList(GrObjectHandle first, GrObjectHandle* out);

// The named-entry key kept in an object's information (0 none).
struct DocInfoKeyProcs {
  int32_t (*get)(GrObjectHandle obj);
  void (*set)(GrObjectHandle obj, int32_t key);  // objects without information are skipped
  // The information's id text (cap units with the terminator); false none.
  bool (*id)(GrObjectHandle obj, char16_t* out, int32_t cap);
};
void DOC_SetInfoKeyProcs(const DocInfoKeyProcs* procs);  // null restores the defaults
int32_t DOC_GetObjectEntryKey(GrObjectHandle obj);
void DOC_SetObjectEntryKey(GrObjectHandle obj, int32_t key);
bool DOC_GetObjectInfoId(GrObjectHandle obj, char16_t* out, int32_t cap);

// The stored link text of a link to a view port of a file: the file part
// and the view port's name as target, in a new UTF-16 Handle. The links
// module installs it; until then no such link can be made and the call
// gives kErrBadHandle with *out null.
using DocViewPortLinkProc = int (*)(const char16_t* file, const char16_t* viewPort, Handle* out);
DocViewPortLinkProc DOC_SetViewPortLinkProc(DocViewPortLinkProc proc);  // returns the previous one
int DOC_EncodeViewPortLink(const char16_t* file, const char16_t* viewPort, Handle* out);

// The link text a CGM file gets for a stored link (out: kCgmLinkUnits units,
// zero-filled by the caller; the target window name, where there is one, at
// unit kCgmLinkWindowAt): the links module reads the link and writes it in
// the form the profile takes. Without its procedure the stored text is
// copied as it stands. 0 or a status.
using DocCgmLinkProc = int (*)(const char16_t* link, bool replaceExtensions, int32_t profile, char16_t* out);
DocCgmLinkProc DOC_SetCgmLinkProc(DocCgmLinkProc proc);  // returns the previous one
DocCgmLinkProc DOC_GetCgmLinkProc();
