// modelstate.h: the state of a group that shows a referenced 3D model
// (ModelViewState), model numbers, and the document's table of referenced
// files (FileReferenceEntry).
//
// A ModelViewState is one Handle in GrObjectHeader::modelState of a group or
// 3D group; it owns its assembly tree (assemblynodes.h), override and value lists (see
// modelnodes.h) and its saved projection. The file table is a Handle of
// FileReferenceEntry records in DocumentRecord::fileReferences; each entry
// owns its FileRecord (an OSM Ptr) and its import settings block.
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "engine/document/model/document.h"
#include "engine/document/records/grobject.h"
#include "engine/document/import/importsettings.h"
#include "qor_common/files/osfile.h"
#include "qor_common/gdi/geometry/matrix.h"
#include "qor_common/osutils/osdatetime.h"

struct SavedProjectionView {
  char16_t name[32];
  float angle1;
  float angle2;
};

struct ModelViewState {
  int32_t fileKey;  // FileReferenceEntry key; 0 none
  int32_t reserved;
  Handle assembly;    // AssemblyNode roots (assemblynodes.h; owned), or null
  Handle overrides;   // ModelNodeOverride list (owned), or null
  Handle nodeValues;  // AnimatedNodeValue list (owned), or null
  DocModelDisplayDefaults display;  // copied at creation
  Matrix3 matrix;     // placement of a model without model number
  int32_t viewKind;
  int32_t modelNumber;  // unique in the document; 0 none
  float offsetX, offsetY;
  float viewParameter;
  int16_t viewCode;  // 900-910; 902 at creation
  Ptr savedProjection;  // SavedProjectionView for view code 909 (owned), or null
};

// The state in a Handle; null for null and for a block too small to be one
// (such a block owns nothing and is only disposed).
inline ModelViewState* MVS_State(Handle state) {
  if (!state || SL_GetHandleSize(state) < static_cast<int32_t>(sizeof(ModelViewState))) return nullptr;
  return static_cast<ModelViewState*>(SL_HandleData(state));
}

int NewModelViewState(Handle* out, int32_t fileKey);
// A new state replaces (and frees) the object's old one.
int AttachModelViewState(GrObjectHandle obj, int32_t fileKey);
// Deep copy (equal neighbouring overrides merge on the way); *out null on failure.
int DuplicateModelViewState(Handle state, Handle* out);
void DisposeModelViewState(Handle state);
void DetachModelViewState(GrObjectHandle obj);
// The state of a 3D group, or of its first child when it has none; null for
// other types.
Handle GetModelViewState(GrObjectHandle obj);
// Moves below 0.0001 in both axes change nothing.
void MoveModelView(GrObjectHandle obj, double dx, double dy);
// Applies a transform after the placement of a model without model number
// (the state's matrix becomes matrix x m); a 3D group without state passes
// it to every child. Models with a number keep their own view.
void TransformModelView(GrObjectHandle obj, const Matrix3* m);

// The first number from start that no state in the tree from first uses; 0
// when the count wraps round.
int32_t NextFreeModelNumber(int32_t start, GrObjectHandle first);
GrObjectHandle FindObjectByModelNumber(GrObjectHandle first, int32_t number);
bool HasModelNumber(GrObjectHandle obj);

// ---- referenced files ----
struct FileReferenceEntry {
  int32_t key;        // 1..32766
  FileRecord* file;   // owned
  int32_t reserved;
  Ptr settings;       // import settings (owned), or null
  int16_t value;      // 1 when made here
  uint8_t state;      // 0 found, 3 missing
  int32_t size;       // file size when made
  DateTimeRecord date;
  int16_t format;     // FileFormatCode
};
constexpr uint8_t kFileRefFound = 0;
constexpr uint8_t kFileRefMissing = 3;

int32_t CountFileReferences(Handle table);
FileReferenceEntry* FileReferenceEntries(Handle table);
// The key of the document's entry for the file, adding one when needed with
// value 1, the format code and the import settings in force for the format
// (NewImportSettings). kErrBadHandle when every key 1..32766 is taken (no entry
// is made).
int FindOrAddFileReference(int32_t* outKey, const FileRecord* file, DocumentRecord* doc, int16_t format);
int32_t FindFileReferenceByPath(DocumentRecord* doc, const FileRecord* file);
int32_t FindFileReferenceInTable(FileReferenceEntry* out, Handle table, int32_t key);
int32_t FindFileReference(DocumentRecord* doc, int32_t key, FileReferenceEntry* out);
void FreeFileReferenceEntry(FileReferenceEntry* entry);
void DisposeFileReferenceTable(Handle table);
int DuplicateFileReferenceTable(Handle table, Handle* out);
// For the document's entry with the key: sets its value and, when its
// format is the given one, replaces its settings by a copy of the given ones
// (none for null). An unknown key changes nothing. kNoErr or kErrMemory (the
// entry keeps its old settings).
int UpdateFileReferenceSettings(DocumentRecord* doc, Ptr settings, int32_t key, int16_t format,
                                int16_t value);
// True for a group or 3D group showing a referenced file whose entry exists
// and has format code 1 (the export walk asks it).
bool ModelFileFormatIsOne(GrObjectHandle obj, DocumentRecord* doc);
// For a group with kContainerLinkedFile: drops a state whose file entry is
// gone; false when the group is left without a state.
bool CheckModelFileReference(GrObjectHandle obj, DocumentRecord* doc);

// Objects pasted from another document (with that document's file table):
// every file they reference gets an entry in doc (settings and value copied
// for files new to doc), their states take the new keys, and their model
// numbers are renumbered to numbers free in doc.
int ImportFileReferences(Handle sourceTable, DocumentRecord* doc, GrObjectHandle objects);
// The renumbering step alone.
int RenumberPastedModels(DocumentRecord* doc, GrObjectHandle objects);

// The two pen keys of a group's ModelViewState (null: the group has none).
int32_t* MVS_ModelStatePens(GrObjectHandle group);
// The box of a 3D group measured through its model (GetModelBounds).
bool MVS_ModelBounds(GrObjectHandle group, FloatBounds3D* out);
