// cgmplace.h: where finished objects of the reader go.
//
// Every primitive handler ends by handing its object here. Open primitives
// (lines, open arcs) get shadows under dashed pens and are placed; closed
// primitives also get their edge pen and the fill of the interior style. In
// the collecting states (figures, compound lines, protection regions) objects
// go to the collected chain instead; while a protection region is on they
// become its content (cgmprotect.h). On a layer, a polyline that continues
// the polyline placed just before it is merged into it, so a drawing made of
// many short POLYLINE elements becomes few objects.
//
// Placement: the document's first layer when its top-level list holds
// layers, else the top-level list itself (a new document has no layers yet).
#pragma once

#include "engine/cgm/cgmreader.h"
#include "engine/cgm/cgmstyle.h"

// True in the collecting states.
bool IsInCgmFigure(const CgmReaderRecord* rec);

// Segment style of open primitives: the edge pen and type inside a figure,
// else the line attributes; never a shadow.
SegmentStyle GetOpenCgmPrimitiveStyle(CgmReaderRecord* rec);

// Places a finished object or chain (null is ignored). 0, or the import's
// failure when its budget of objects ran out (the objects are then freed).
int InsertCgmObject(GrObjectHandle obj, CgmReaderRecord* rec);
// True when InsertCgmObject would now put an object straight into the
// drawing (AddToCgmLayer's plain linking: no figure, protection region,
// collecting structure, segment, InterCAP layer or picture placement takes
// it), so that nothing reads it as it is placed: a text may then be placed
// before it is made (cgmtext.h, the pending texts). *layer: the layer that
// takes it, null for the document's top-level list. It may answer false
// where the object would go straight in all the same, never true where it
// would not.
bool CgmPlacesStraightIntoDrawing(CgmReaderRecord* rec, GrObjectHandle* layer);
// Places an object that continues no line (not a polyline or Bezier path)
// as InsertCgmObject places it while CgmPlacesStraightIntoDrawing holds,
// given the layer that answered (null: the top-level list), without asking
// again: only elements that leave the drawing's places alone ran since
// (the pending texts' elements). 0, or the import's failure when its budget
// of objects ran out (the object then freed).
int InsertCgmObjectStraight(CgmReaderRecord* rec, GrObjectHandle obj, GrObjectHandle layer);
// Open primitives: shadows, then placement.
int InsertOpenCgmPrimitive(CgmReaderRecord* rec, GrObjectHandle obj, const FloatPoint* reference);
// Closed primitives: the pen again when asked, shadows and fill outside the
// collecting states, then placement.
int CompleteCgmClosedObject(const CgmClosedStyle& style, CgmReaderRecord* rec, GrObjectHandle obj,
                            bool reapplyPen);

// Merges obj into the newest member of the list when it continues it (both
// open polylines, or both open Bezier paths, without fill, information or
// children, obj starting within 0.01 of the other's end), else links it in
// front with `parent`. Always 0.
int JoinOrAppendObject(GrObjectHandle obj, GrObjectHandle* listHead, GrObjectHandle parent);
int AddToCgmLayer(CgmReaderRecord* rec, GrObjectHandle obj);
// The last of a layer's children: the one AddToCgmLayer placed first while
// the layer was empty, when it is still alive, still the layer's child and
// still at the end; else found by walking the children.
GrObjectHandle CgmLayerTail(const CgmReaderRecord* rec, GrObjectHandle layer);

struct TextFormatList;
struct ViewEntry;

// The document of the import's window (null without one), looked up once per
// window: a window keeps its document while an import fills it.
DocumentRecord* CgmDocument(CgmReaderRecord* rec);
// The document's tables, current view and text formats through that one
// lookup: pens, colours and views are read for every element placed, so the
// window table is not searched for each (false without a document, as the
// window accessors are).
bool CgmGetTables(CgmReaderRecord* rec, DocTables* out);
void CgmSetTables(CgmReaderRecord* rec, const DocTables* tables);
bool CgmGetCurrentView(CgmReaderRecord* rec, ViewEntry* out);
bool CgmGetTextFormats(CgmReaderRecord* rec, TextFormatList* out);
// The InterCAP writer's current layer (named by its escape or application
// data), when it exists, takes the object at its front, placed by the
// picture's extent as it comes; *taken false when there is none. 0, or the
// placing's status (the object then freed).
int PlaceOnCurrentLayer(CgmReaderRecord* rec, GrObjectHandle obj, bool* taken);

// Pens and shadows of placed objects.
void ApplyCgmPen(GrObjectHandle obj, CgmReaderRecord* rec, int32_t pen, int32_t lineStyle);
// The style ApplyCgmPen gives every segment of a path or an ellipse in one
// step, whatever styles the segments had: true for a pen of the document's
// table. A shape given such a pen as it is placed is made in that style
// (NewRectangleObjectInStyle, NewEllipseObjectInStyle) and packed as
// ApplyCgmPen packs it (OBJ_PackPath), which leaves it as the pen would;
// made in the thick and thin pens, it would take a side block and extras
// for a moment, two master entries never handed out again.
bool CgmOneStepPenStyle(CgmReaderRecord* rec, int32_t pen, int32_t lineStyle, SegmentStyle* out);
void ApplyCgmPenToClosed(GrObjectHandle chain, const CgmClosedStyle& style, CgmReaderRecord* rec);
void AddCgmShadows(CgmReaderRecord* rec, GrObjectHandle obj);

// True when the polyline's last end equals its start within 0.0001 (and it
// has more than one segment).
bool IsClosedCgmPolyline(GrObjectHandle obj);

void CgmInstallPrimitiveHandlers();
