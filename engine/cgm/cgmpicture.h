// cgmpicture.h: pictures of a metafile into the document: picture layers,
// picture selection, placement, backgrounds and the page; the import's
// layers; the escapes and application data the reader acts on.
//
// A metafile frames its drawing as BEGIN METAFILE, then pictures of BEGIN
// PICTURE, BEGIN PICTURE BODY, the picture's elements and END PICTURE, then
// END METAFILE. The handlers here run around the descriptor handlers of the
// same elements (which keep the reader's state word, defaults and scale):
//   - BEGIN METAFILE sets the document's layers aside, so that the pictures
//     make their own layers; END METAFILE puts them back behind the new
//     ones and sets the page from the pictures' extents (FitCgmPage);
//   - BEGIN PICTURE chooses whether the picture is read (the settings'
//     picture number) and makes its layer ("Picture 1" when unnamed);
//   - BEGIN PICTURE BODY sets the nominal sizes from the VDC extent and
//     grows the document-space bounds of all extents;
//   - END PICTURE moves a picture of another writer so that its extent
//     starts at the origin the right way up, and adds its background.
//
// Statuses: 0, kErrMemory when a layer or the background rectangle cannot be
// made, or the status of the descriptor handler run first.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "engine/cgm/cgmreader.h"
#include "engine/document/model/document.h"
#include "engine/document/records/grobject.h"

// True when pictures are placed at their END PICTURE: picture layers on and
// a converter version below 1.35 (every other writer has -1).
bool NeedsPicturePlacement(const CgmReaderRecord* rec);

// The orientation of the VDC extent: angle (degrees, -1 none) and the kind
// of transform that brings it the right way up (0 none, 3 rotation, 4
// mirror).
void CgmExtentOrientation(const CgmReaderRecord* rec, double* angle, int16_t* kind);

// Moves a chain of objects (all of it; null: the document's view ports) so
// that the first corner of the VDC extent lies at the origin and the extent
// runs the right way up. Nothing unless NeedsPicturePlacement. 0, or the
// status of an object the turn refused (TransformObjects).
int PlaceCgmPicture(CgmReaderRecord* rec, GrObjectHandle chain);

// The pen-less rectangle of the VDC extent in document units,
// where the reader left it (not yet placed like the picture); not inserted
// anywhere. Null when memory runs out.
GrObjectHandle NewCgmExtentRectangle(CgmReaderRecord* rec);

// The invisible rectangle of the VDC extent in document units, placed like
// the picture; not inserted anywhere. kErrMemory when it cannot be made.
int AddCgmExtentRectangle(GrObjectHandle* out, CgmReaderRecord* rec);

// Sets the document's page from the bounds of all pictures' extents (at
// least 10 by 10, rounded to 3 decimals), centred in the window's client
// area; without placement the drawing is moved to the origin.
void FitCgmPage(CgmReaderRecord* rec);

// The ATA layer profile: our own writer, or a metafile that is not from the
// InterCAP writer and whose description names "ATA GRAPHICS.GREXCHANGE".
bool IsCgmAtaProfile(const CgmReaderRecord* rec);

// True when the current picture is read: the settings' picture number is 0
// or below or equals the picture counter, or picture layers are off.
bool IsPictureSelected(const CgmReaderRecord* rec);

// The document's layers by name while the reader fills them. Pictures,
// layer structures and objects look their layer up again and again; a walk
// of the document's list for each would make files of many layers or
// pictures quadratic. The index follows the changes the reader makes
// often (a layer made or taken back at the front, a picture's layer moved
// last, the active layer); any other change of the list drops it
// (CgmLayersChanged), and the next lookup walks the list once to make it
// again.
struct CgmLayerIndex {
  bool valid = false;
  // The first live layer of each name, in the list's order, and the names
  // more than one layer has.
  std::unordered_map<std::u16string, GrObjectHandle> byName;
  std::unordered_set<std::u16string> repeated;
  GrObjectHandle last = nullptr;  // the list's last object
  // The only active layer (none: null) when `activeKnown`.
  GrObjectHandle active = nullptr;
  bool activeKnown = false;
};

// The document's live layer of exactly that name (as FindLayerByName on
// the document's list), null when none or without a document.
GrObjectHandle FindCgmImportLayer(CgmReaderRecord* rec, std::u16string_view name);
// The active layer (as GetActiveLayer), null when none.
GrObjectHandle GetCgmActiveLayer(CgmReaderRecord* rec);
// The document's list changed in a way the index does not follow.
void CgmLayersChanged(CgmReaderRecord* rec);
// Moves a layer of the document's list to the list's end.
void MoveImportLayerLast(CgmReaderRecord* rec, GrObjectHandle layer);

// The layer of a name for the import: the document's layer of exactly that
// name, else a set-aside layer that is the standard or background layer in
// any edition's language (taken back to the front of the list), else a new
// layer at the front. The layer becomes the active one. Null when no layer
// can be made (or the reader has no document).
GrObjectHandle GetImportLayer(CgmReaderRecord* rec, std::u16string_view name);
// Marks the layer active, visible and unlocked, and every other layer of
// the document inactive.
void ActivateImportLayer(CgmReaderRecord* rec, GrObjectHandle layer);
// The bit in the information's hotspot flags of a layer the document had
// before the import.
constexpr int32_t kKeptLayerFlag = static_cast<int32_t>(0x80000000u);

// Gives the layers set aside at BEGIN METAFILE the identity of layers read
// from a metafile (information of type "layer" with an automatic id and the
// layer's name); a layer that has information keeps its own.
void RenameKeptLayers(CgmReaderRecord* rec);
// Puts the layers set aside at BEGIN METAFILE back, their information
// marked with kKeptLayerFlag: they become the document's layers when it has
// none, else they are appended inactive with fresh ids (and automatic ids)
// where theirs are taken. Nothing when none are set aside.
void RestoreSetAsideLayers(CgmReaderRecord* rec);

// The layer-name history: a name and where it came from (1 a picture's
// layer, 2 a layer structure, 3 the ATA layer escape, 4 a layer named by the
// InterCAP writer).
void RecordCgmLayerName(CgmReaderRecord* rec, std::u16string_view name, int32_t source);
// True when the layer's name was recorded for a picture or an ATA escape.
bool IsRecordedPictureLayer(CgmReaderRecord* rec, GrObjectHandle layer);
// When layers came from other sources too, the pictures' layers left empty
// are removed.
void DeleteEmptyPictureLayers(CgmReaderRecord* rec);

// The layers at the end of the import (END METAFILE, or the reader's
// disposal when the metafile was cut): empty picture layers go when others
// were made, a single picture or ATA layer is folded into the document's
// active layer (or its top-level list when it has no
// layers), the set-aside layers come back, and the layer named for
// activation (else the standard layer) becomes active. When the drawing is
// measured after the read, objects folded into a layer keep their parent
// link to the folded layer (kept, out of the document) until the measuring
// sets it (CgmSettleMovedObjects): their one walk does both.
void FinishCgmImportLayers(CgmReaderRecord* rec);
// Ends a fold that FinishCgmImportLayers left to the measuring: the moved
// objects get their layer as parent (walking them only when the measuring
// did not) and the folded layer is deleted. Nothing when none is pending.
void CgmSettleMovedObjects(CgmReaderRecord* rec);

void CgmInstallPictureHandlers();
