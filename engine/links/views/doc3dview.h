// doc3dview.h: a document set up for showing a 3-D model, and the object
// under a point of a 3-D view.
//
// A document that shows a 3-D model keeps a 3-D view state (a Handle in its
// record) and a 3-D view mode: 0 for 2-D, 17 for a 3-D model document, 33
// for a plain group shown as a 3-D object, 65 for a group that holds a linked
// file (or whose first member does), 129 for a group with container flag 4.
// A mode whose low nibble is 1 shows a 3-D view (DocShows3DView).
//
// UI thread only.
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "engine/document/model/document.h"
#include "engine/document/records/grobject.h"
#include "qor_common/gdi/geometry/matrix.h"

// The document's 3-D view state.
struct Doc3DViewState {
  int32_t modes[3];          // 1, 2, 1 at creation
  float halfPageWidth;       // half the page of the window preferences
  float halfPageHeight;
  int32_t viewCode;          // standard view 900-910; 902 at creation
  float viewAngle;           // 0 at creation
  // The model's view values (its kind, offsets and view parameter), copied
  // from a model view state.
  int32_t viewKind;
  float offsetX, offsetY;
  float viewParameter;
  int32_t modelNumber;
  Matrix4 matrix;            // the standard view's matrix
  DocModelDisplayDefaults defaults;  // the 48 bytes of view defaults
};
static_assert(sizeof(DocModelDisplayDefaults) == 48);

// 3-D view modes.
constexpr uint16_t kDoc3DModel = 17, kDoc3DGroup = 33, kDoc3DLinkedFile = 65,
                   kDoc3DContainer4 = 129;

// The state in the document's Handle, or null.
Doc3DViewState* LK_DocViewState(const DocumentRecord* doc);

// Copies the 48 bytes of view defaults into the state.
void SetModelViewDefaults(Handle state, const DocModelDisplayDefaults* defaults);

// True when a live object of the tree from first (children included) is a
// 3-D model object (a 3-D group).
bool TreeHasModel(GrObjectHandle first);
// 1 for a 3-D model object, 2 for an object whose tree holds one, else 0.
int GetModelContentKind(GrObjectHandle obj);

// Gives the document its 3-D view state when it has none: the creation
// values, then (with a model view state) the model's view values and view
// code, the code's matrix and the model's view defaults (else the engine's).
// The tree's bounds are then recomputed. 0, kErrBadHandle without a
// document, or kErrMemory when the Handle cannot be made.
int SetupDoc3DView(Handle modelState, DocumentRecord* doc);
// Frees the state, clears the slot and sets the mode to 0 (null: nothing).
void ClearDoc3DView(DocumentRecord* doc);

// Replaces the pen table by a copy of the four fixed pens and the pens that
// objects, callout styles or the current pens use. 0 or kErrMemory.
int LK_PurgeUnusedPens(DocumentRecord* doc);

// The 3-D import's set-up of a document: the 3-D view state, an OpenGL
// context for the port of the document's window, mode 17 and the root's
// model view state. A context that cannot be made leaves the document 2-D
// (status passed back).
int Setup3DDocument(DocumentRecord* doc);
// Its two halves: all but the context, and the context (a context that
// cannot be made clears the 3-D view state; status passed back). An import
// makes the context once its model has been read: making it clears
// framebuffers of the window's size, which takes long on a busy machine
// and is not cut into steps, and a model refused needs none.
int LK_Setup3DDocumentView(DocumentRecord* doc);
int LK_Attach3DContext(DocumentRecord* doc);
// The mode for a 3-D object of the document (table above): 17 without an
// object or for a root that is a 3-D model object.
void SetDoc3DModeForObject(DocumentRecord* doc, GrObjectHandle obj);
// A stored 3-D object opened for viewing: a model group; without a model
// view state (its own or its first member's) it is shown as a plain group in
// a 2-D document (status 0). Otherwise the 3-D view and context as for
// Setup3DDocument.
int Open3DModelView(DocumentRecord* doc, GrObjectHandle obj);

// The object under a window point of a 3-D view (the current world-to-device
// mapping), picked in OpenGL's selection mode in an 8 x 8 off-screen frame
// around it; null over empty space.
GrObjectHandle LK_PickObject3D(DocumentRecord* doc, Point point);

// A document whose root is a 3-D model object with a model view state
// becomes an ordinary document with one 3-D group on the standard layer:
// each layer with members becomes a group of them (one group alone gives
// way to its members). 0 (also when there is nothing to convert), or the
// first failure (kErrMemory when a group cannot be made).
int ConvertModelRootToGroups(DocumentRecord* doc);
