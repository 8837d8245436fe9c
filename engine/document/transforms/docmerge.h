// docmerge.h: objects leaving and entering documents with the table
// entries their keys refer to, and the engine-wide transfer buffer they
// travel in.
//
// Objects that leave a document take a reduced copy of its tables (only the
// entries they use, plus the fixed entries); objects that arrive are merged
// table by table into the target, their keys renumbered where the target
// holds the same entry under another key or another entry under the same
// key. The merge runs colours, shadows, line styles, pens, hatchings,
// patterns, callout styles, named entries: each entry's references to
// earlier tables already carry the target's keys when it is compared.
#pragma once

#include <cstdint>

#include "engine/document/model/doctables.h"
#include "engine/document/records/grobject.h"
#include "engine/document/model/textformats.h"
#include "qor_common/osshell/osevents.h"

// The out block: a copy of the source block whose pen, line-style, shadow,
// colour, callout-style, hatching, pattern and named-entry tables hold only
// what the objects use (and each table's fixed entries). Each reduced table
// is built before the next, so later tables see only the earlier reduced
// ones. A table whose copy fails stays null. The current fill is not shared
// with the source: the out block's is empty.
void CollectUsedTableEntries(GrObjectHandle objects, const DocTables* source, DocTables* out);
// The five reduced tables that callers keep (the caller owns them); the
// other reduced tables are freed here.
void GetTablesUsedByObjects(const DocTables* source, GrObjectHandle objects, Handle* pens,
                            Handle* lineStyles, Handle* shadows, Handle* colors,
                            Handle* calloutStyles);
// Merges the source block into the destination, renumbering the objects
// (which come with the source); the source's keys change in place. 0 or the
// first failing status.
int MergeDocumentTables(DocTables* source, GrObjectHandle objects, DocTables* destination);
// Pen widths, dash lengths, absolute shadow widths and the sizes of callout
// styles multiplied by the factor.
void ScaleDocumentTables(double factor, DocTables* tables);

// ---- the transfer buffer ------------------------------------------------------------

struct TransferBuffer {
  GrObjectHandle objects;   // their own tree, no parent
  DocTables tables;         // copies of the source's tables
  TextFormatList formats;   // copied from the source
  Handle fileReferences;    // when the objects show linked model files; else null
  Handle extra;             // released with the buffer
  int16_t viewMode3D;       // the source's 3D view mode; 4096 when empty
};
TransferBuffer* DOC_TransferBuffer();

// Empties the buffer; the current document's selection counts are kept as
// they were (deleting the buffer's objects deselects them).
void ClearTransferBuffer();
// True when a group or 3D group of the tree shows a linked model file.
bool TreeHasLinkedFileGroup(GrObjectHandle first);
// The source's file-reference table copied into the buffer when the
// buffer's objects need it (none from a null source).
int CopyFileReferencesToBuffer(const DocumentRecord* source);
// Merges the entries the objects use from the buffer's tables into the
// target's, renumbering the objects. Nothing without a target (null).
int MergeBufferTablesInto(DocumentRecord* target, GrObjectHandle objects);
int MergeBufferTextFormatsInto(GrObjectHandle objects, DocumentRecord* target);
// Copies a layer with its objects from the source document into the target
// through the buffer: new ids unique in the target, text formats and tables
// merged, the layer appended to the target's layers. The buffer is cleared
// and the target marked imported whatever happens. The source is required;
// a null target takes nothing but clears the buffer.
int TransferObjectsToDocument(const DocumentRecord* from, DocumentRecord* to, GrObjectHandle layer);
