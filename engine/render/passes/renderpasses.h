// renderpasses.h: the entry points of a render and the passes of the tree
// walk. See renderrecord.h for the order, the statuses and the tables the
// walk draws through.
#pragma once

#include <cstdint>

#include "engine/render/record/renderrecord.h"

// ---- entry points -----------------------------------------------------------------------

// Draws the document into the port (clip: the device rectangle to draw),
// through the devices the document's content calls for.
int RenderDocument(GPort port, DocumentRecord* doc, const Rect* clip, uint32_t modeFlags);
// The same with smoothing and multisampling off for the call (printing,
// metafile copies, print tiles).
int RenderDocumentPlain(GPort port, DocumentRecord* doc, const Rect* clip, uint32_t modeFlags);
// The two back ends behind RenderDocument, and the choice between them
// by the devices the render takes (renderdevice.h).
int RenderViewGDI(RenderRecord* rec, GPort port);
int RenderViewGL(RenderRecord* rec, GPort port);
int RenderView(RenderRecord* rec, GPort port);
// One slice of a draw of the view into the port (RenderSlice in
// renderrecord.h): 0 when the picture is complete in the port,
// kRenderSliceStopped when the slice's deadline stopped it (call again
// with the same slice, the document and the port as they were), another
// status when it failed. A render the slices cannot make (OpenGL, running
// animations, printing) is made whole at once. The first call takes a
// zeroed slice; the slice is zeroed again when the draw ends.
int RND_RenderViewSlice(RenderRecord* rec, GPort port, RenderSlice* slice);
// Whether the record's render can be made in slices.
bool RND_SlicesDraw(const RenderRecord* rec);
// Ends a draw in slices that is not to be finished: its picture goes back.
void RND_EndSlice(RenderSlice* slice);
// The view window's render: the 2-D content through the device context into
// the 1x cache, then everything through the OpenGL view port (3-D content,
// the cached picture, the redlining overlay and the view's own overlays).
// The record is filled by the caller (InitRenderRecord plus its mode flags
// and small-object size); the redlining layer is left to the overlay.
int RenderIntoViewWindow(RenderRecord* rec, GPort viewPort);
// The same with OpenGL drawing the plane as well: no device-context picture.
int RenderIntoViewWindowGL(RenderRecord* rec, GPort viewPort);
// The one of the two the devices of the render call for.
int RenderIntoViewWindowFrame(RenderRecord* rec, GPort viewPort);
// One slice of the view window's render (RenderSlice in renderrecord.h):
// 0 when the frame is complete and shown, kRenderSliceStopped when the
// slice's deadline stopped it (call again with the same slice and port;
// the frame waits unshown in the port's context meanwhile), another status
// when it failed. A render the slices cannot make (OpenGL for the plane,
// running animations) is made whole at once. The first call takes a zeroed
// slice; the slice is zeroed again when the draw ends (RND_EndSlice ends
// one that is not to be finished: its frame is never shown).
int RND_RenderViewWindowSlice(RenderRecord* rec, GPort viewPort, RenderSlice* slice);
// Whether the record's view-window render can be made in slices.
bool RND_ViewWindowSlices(const RenderRecord* rec);
// The walk of the view-window render (through the record's device).
int DrawViewTree(RenderRecord* rec, GrObjectHandle root);

// Draws one object with its subtree into the current port (no layer
// filtering); parent may be null.
int DrawObjectList(DocumentRecord* doc, GrObjectHandle obj, const RenderObjectState* parent);

// The control a draw is made for has given up on it (cancelled its
// request, or hung up while it was served): nobody is there to see the
// picture, so the draw under way stops before its next object with
// kErrCancelled. A model of a million meshes otherwise held the engine in
// its draw for minutes after its control had gone. Each render starts
// afresh (InitRenderRecord).
void RND_GiveUpDraw();
bool RND_DrawGivenUp();

// Fills the record for a render of doc.
void InitRenderRecord(RenderRecord* rec, DocumentRecord* doc, const Rect* clip, uint32_t modeFlags);
// Tables, display flags, content, grey models, mesh features, smoothing and
// the OpenGL decision. Returns whether smoothing is on.
bool PrepareRenderRecord(RenderRecord* rec);

// ---- content tests ----------------------------------------------------------------------

uint32_t ClassifyTreeContent(GrObjectHandle first);
// ClassifyTreeContent of the document's drawing, with the 3-D bit also when
// the root object itself is a 3-D group (0 for null), kept in the
// document until a tree is edited (OBJ_TreeEdits) or its drawing list is
// another: every redraw asks, and the answer of a drawing without 3-D
// groups walks all of it. While printing the answer is worked out afresh
// (a print clip frame's children count only then).
uint32_t ClassifyDocumentContent(DocumentRecord* doc);
bool TreeContains3DModel(GrObjectHandle first);
struct Scene3DCounts {
  float depthMax, depthMin;
  int32_t modelGroups;  // 3-D groups with container flag 8
  int32_t otherGroups;
};
bool CountScene3DGroups(GrObjectHandle first, Scene3DCounts* out);

// ---- the passes -----------------------------------------------------------------------

int DrawDocumentTree(RenderRecord* rec, GrObjectHandle root);
int DrawLayers(RenderRecord* rec, GrObjectHandle firstLayer);
bool LayerIsDrawn(RenderRecord* rec, GrObjectHandle layer);
int DrawObjectSiblings(RenderRecord* rec, GrObjectHandle first, const RenderObjectState* parent);
int DrawObjectSiblingsGL(RenderRecord* rec, GrObjectHandle first,
                         const RenderObjectState* parent);
int DrawOneObject(RenderRecord* rec, GrObjectHandle obj, const RenderObjectState* parent);
int DrawPlainObject(RenderRecord* rec, GrObjectHandle obj, RenderObjectState* state);
int DrawObjectIn3DScene(RenderRecord* rec, GrObjectHandle obj, RenderObjectState* state);
int DrawViewportObject(RenderRecord* rec, GrObjectHandle obj, RenderObjectState* state);
bool ObjectIsVisible(RenderRecord* rec, GrObjectHandle obj, const RenderObjectState* state);
// The children of obj (the scene of a 3-D group) with the selection-pass
// flag cleared for the walk: what a group, or an object that clips its
// children, draws below itself.
int DrawObjectChildren(RenderRecord* rec, GrObjectHandle obj, const RenderObjectState* state);

// Scene set-up of a 3-D group (its ModelViewState), and its end.
int Begin3DScene(RenderRecord* rec, GrObjectHandle group);
void End3DScene(RenderRecord* rec);
