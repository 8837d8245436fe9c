// cgmfigure.cpp: the figure path, and figures and compound lines into
// single paths.
#include "engine/cgm/cgmfigure.h"

#include <cmath>
#include <vector>

#include "engine/cgm/cgmaps.h"
#include "engine/cgm/cgminterior.h"
#include "engine/cgm/cgminterp.h"
#include "engine/cgm/cgmplace.h"
#include "engine/cgm/cgmstyle.h"
#include "engine/document/model/doctables.h"
#include "engine/document/model/document.h"
#include "engine/document/transforms/grbezier.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"

namespace {

// Handlers registered by element number drive a small state machine kept in the reader record. A
// BEGIN saves the state and resets the path, open primitives arrive through AddOpenFigurePiece and
// grow figurePath, FlushCgmFigurePath closes that path and inserts it, and an END takes the
// collected pieces and joins them. figureStart and figureEnd describe the ends of figurePath and
// must change together with it. The order at an END matters: close inner structures, flush, then
// take the pieces, because taking them also leaves the collecting state.
constexpr SegmentStyle kInvisible = {-256, 1, -256};

// Compares axis by axis, not by distance: a difference of 0.00005 counts as touching, 0.0002 as
// apart. AppendPath uses the coarser limit of 0.01 for its own gaps.
bool Apart(const FloatPoint3D& a, const FloatPoint3D& b) {
  return std::fabs(a.x - b.x) >= 0.0001f || std::fabs(a.y - b.y) >= 0.0001f ||
         std::fabs(a.z - b.z) >= 0.0001f;
}

FloatPoint3D LastEnd(GrObjectHandle path) {
  int32_t n = OBJ_PointCount(path);
  // A path without nodes ends where it starts.
  if (n <= 0) return OBJ_Rec<GrBezierObject>(path)->start;
  return static_cast<const BezierNode*>(GetObjectPoints(path))[n - 1].end;
}

// Runs the path the other way round: the last end becomes the start, and
// each node's controls swap.
void ReversePath(GrObjectHandle path) {
  int32_t n = OBJ_PointCount(path);
  if (n <= 0) return;
  auto* rec = OBJ_Rec<GrBezierObject>(path);
  auto* nodes = static_cast<BezierNode*>(GetObjectPoints(path));
  // The loop writes from the front while reading from the back, so it needs an untouched copy.
  std::vector<BezierNode> old(nodes, nodes + n);
  FloatPoint3D start = rec->start;
  rec->start = old[static_cast<size_t>(n - 1)].end;
  // Start S with node ends A, B, C becomes start C with ends B, A, S. Style and kind travel with
  // their segment through the whole-node copy.
  for (int32_t k = 0; k < n; k++) {
    const BezierNode& from = old[static_cast<size_t>(n - 1 - k)];
    BezierNode& to = nodes[k];
    to = from;
    to.c1 = from.c2;
    to.c2 = from.c1;
    to.end = n - 2 - k >= 0 ? old[static_cast<size_t>(n - 2 - k)].end : start;
  }
}

// Appends the source's nodes to the target; a gap between the target's end
// and the source's start is bridged by an invisible straight segment.
int AppendPath(GrObjectHandle source, GrObjectHandle target) {
  FloatPoint3D from = LastEnd(target);
  FloatPoint3D start = OBJ_Rec<GrBezierObject>(source)->start;
  // A gap below 0.01 on all axes gets no bridge: the source's first node then continues from the
  // target's end and the source's own start is dropped.
  if (std::fabs(from.x - start.x) >= 0.01f || std::fabs(from.y - start.y) >= 0.01f ||
      std::fabs(from.z - start.z) >= 0.01f) {
    int s = InsertBezierPoint(target, kAppendIndex, &kInvisible, 1, &from, &start, &start);
    if (s != kNoErr) return s;
  }
  int32_t n = OBJ_PointCount(source);
  for (int32_t k = 0; k < n; k++) {
    // Re-read each time: the target may move while it grows.
    BezierNode node = static_cast<const BezierNode*>(GetObjectPoints(source))[k];
    int s = InsertBezierPoint(target, kAppendIndex, &node.style, node.kind, &node.c1, &node.c2,
                              &node.end);
    if (s != kNoErr) return s;
  }
  return kNoErr;
}

// The paths of a list chained in order into the first.
int ChainPaths(GrObjectHandle* list) {
  GrObjectHandle first = *list;
  if (!first) return kNoErr;
  GrObjectHandle rest = OBJ_Header(first)->next;
  OBJ_Header(first)->next = nullptr;
  if (rest) OBJ_Header(rest)->previous = nullptr;
  int s = kNoErr;
  while (rest) {
    GrObjectHandle o = rest;
    rest = OBJ_Header(o)->next;
    // Each object is unlinked before it is deleted, so that the deletion does not take the rest of
    // the list along.
    OBJ_Header(o)->next = nullptr;
    if (rest) OBJ_Header(rest)->previous = nullptr;
    // After a failed append the loop still runs on, only to free the remaining objects. An object
    // that is no Bezier path adds nothing and is freed too.
    if (s == kNoErr && OBJ_Type(o) == GROBJ_BEZIER) s = AppendPath(o, first);
    DeleteObjectList(&o, false, false, false);
  }
  return s;
}

// The piece as one Bezier path that begins where its primitive begins.
int OrientFigurePiece(CgmReaderRecord* rec, GrObjectHandle* piece, const FloatPoint& reference) {
  // A piece that already is a Bezier path keeps its direction; its start is not compared with the
  // reference.
  if (OBJ_Type(*piece) == GROBJ_BEZIER) return kNoErr;
  int s = ConvertObjectListToBezier(CgmDocument(rec), piece);
  if (s != kNoErr) return s;
  s = ChainPaths(piece);
  if (s != kNoErr) return s;
  if (!*piece || OBJ_Type(*piece) != GROBJ_BEZIER) return kErrBadArg;
  const FloatPoint3D& start = OBJ_Rec<GrBezierObject>(*piece)->start;
  // An arc drawn clockwise, for example, runs the other way round.
  if (std::fabs(start.x - reference.x) >= 0.0001f || std::fabs(start.y - reference.y) >= 0.0001f)
    ReversePath(*piece);
  return kNoErr;
}

// Uses up the piece in either case: the first becomes the path itself, a later one is copied node
// by node and then deleted, even when the copying failed.
int AppendFigurePiece(CgmReaderRecord* rec, GrObjectHandle* piece) {
  if (!rec->figurePath) {
    rec->figurePath = *piece;
    *piece = nullptr;
    return kNoErr;
  }
  int s = AppendPath(*piece, rec->figurePath);
  DeleteObjectList(piece, false, false, false);
  return s;
}

int JoinFigurePiece(CgmReaderRecord* rec, GrObjectHandle* piece) {
  FloatPoint3D start = OBJ_Rec<GrBezierObject>(*piece)->start;
  int s = kNoErr;
  // A path ending at (10, 0, 0) followed by a piece from (10, 5, 0) first gets a straight link
  // between the two points. The first piece of a path has nothing to link to.
  if (rec->figurePath && Apart(rec->figureEnd, start)) {
    // A straight connecting segment, its controls at its ends.
    SegmentStyle style = GetCgmConnectingStyle(rec);
    GrObjectHandle link = NewBezierObject(&rec->figureEnd, 1, &rec->figureEnd, &start, &start,
                                          &style, 1);
    s = link ? AppendFigurePiece(rec, &link) : kErrMemory;
  }
  // Only the first piece sets the start, the point to which FlushCgmFigurePath later closes.
  if (!rec->figurePath) rec->figureStart = start;
  // A CONNECTING EDGE is spent by the next piece, whether or not there was a gap to bridge, so it
  // must be cleared after the link has read its style.
  rec->connectingEdge = 0;
  // Read before the piece is handed over, as AppendFigurePiece clears or deletes it.
  rec->figureEnd = LastEnd(*piece);
  if (s != kNoErr) {
    DeleteObjectList(piece, false, false, false);
    return s;
  }
  return AppendFigurePiece(rec, piece);
}

// Takes the collected pieces (newest first) in drawing order and restores
// the state saved by the BEGIN.
GrObjectHandle TakeCollected(CgmReaderRecord* rec) {
  GrObjectHandle newestFirst = rec->collected;
  rec->collected = nullptr;
  // The state goes back before the caller inserts the joined object, which would otherwise count
  // as one more piece of the figure.
  rec->state = rec->savedState;
  GrObjectHandle ordered = nullptr;
  while (newestFirst) {
    GrObjectHandle o = newestFirst;
    newestFirst = OBJ_Header(o)->next;
    if (newestFirst) OBJ_Header(newestFirst)->previous = nullptr;
    OBJ_Header(o)->next = OBJ_Header(o)->previous = nullptr;
    OBJ_Header(o)->parent = nullptr;
    AppendObjects(&ordered, o, nullptr, true);
  }
  return ordered;
}

int BeginCollecting(CgmReaderRecord* rec, int32_t state) {
  if (IsInCgmFigure(rec) || rec->collected) return kNoErr;
  // Saved only past the guard: a nested BEGIN would replace the saved state with the collecting
  // one, and the END could not leave it.
  rec->savedState = rec->state;
  rec->state = state;
  ResetCgmFigureState(rec);
  MarkCgmFigureFloor(rec);
  return kNoErr;
}

int BeginFigure(CgmReaderRecord* rec, int, int) { return BeginCollecting(rec, kCgmStateFigure); }
int BeginCompoundLine(CgmReaderRecord* rec, int, int) {
  return BeginCollecting(rec, kCgmStateCompound);
}

// BEGIN COMPOUND TEXT PATH: the path of an earlier one goes, also when this
// one is ignored.
int BeginCompoundTextPath(CgmReaderRecord* rec, int, int) {
  if (rec->compoundTextPath) DeleteObjectList(&rec->compoundTextPath, false, false, false);
  // Tested before BeginCollecting changes the state. An ignored BEGIN must not set
  // collectingTextPath, or the END of the surrounding compound line would be skipped.
  bool collecting = IsInCgmFigure(rec) || rec->collected;
  int status = BeginCollecting(rec, kCgmStateCompound);
  if (!collecting) rec->collectingTextPath = true;
  return status;
}

// END FIGURE and END COMPOUND LINE: the pieces joined into one path.
int EndCollecting(CgmReaderRecord* rec, bool figure) {
  CloseCgmStructuresInFigure(rec);
  // Must precede TakeCollected: the flush does nothing outside the collecting state, and the last
  // open path would stay behind.
  int status = FlushCgmFigurePath(rec);
  GrObjectHandle pieces = TakeCollected(rec);
  // An empty figure ends here with kNoErr and places nothing; after a failed flush the pieces
  // collected so far are deleted.
  if (status != kNoErr || !pieces) {
    DeleteObjectList(&pieces, false, false, false);
    return status;
  }
  CgmClosedStyle style;
  GetCgmClosedStyle(rec, &style);
  status = ConvertListToCompoundPath(&pieces, CgmDocument(rec));
  if (status != kNoErr) {
    DeleteObjectList(&pieces, false, false, false);
    return status;
  }
  DocTables tables;
  if (CgmGetTables(rec, &tables)) UpdateObjectBounds(pieces, &tables, 0);
  AddCgmShadows(rec, pieces);
  if (figure) {
    status = ApplyCgmInteriorStyle(rec, pieces, style);
    if (status != kNoErr) {
      DeleteObjectList(&pieces, false, false, false);
      return status;
    }
  }
  return InsertCgmObject(pieces, rec);
}

int EndFigure(CgmReaderRecord* rec, int, int) {
  if (rec->state != kCgmStateFigure) return kNoErr;
  return EndCollecting(rec, true);
}

int EndCompoundLine(CgmReaderRecord* rec, int, int) {
  // Compound lines and compound text paths share one state; the flag tells their ENDs apart.
  if (rec->state != kCgmStateCompound || rec->collectingTextPath) return kNoErr;
  // Closing adds nothing back to the start of a compound line.
  rec->figureStart = rec->figureEnd;
  return EndCollecting(rec, false);
}

// END COMPOUND TEXT PATH: the pieces joined as for a compound line, kept for
// the text set along them instead of drawn (the pieces as they are when
// closing or joining failed).
int EndCompoundTextPath(CgmReaderRecord* rec, int, int) {
  if (rec->state != kCgmStateCompound || !rec->collectingTextPath) return kNoErr;
  rec->collectingTextPath = false;
  // Equal ends keep the flush from adding a closing segment.
  rec->figureStart = rec->figureEnd;
  CloseCgmStructuresInFigure(rec);
  int status = FlushCgmFigurePath(rec);
  GrObjectHandle pieces = TakeCollected(rec);
  if (status == kNoErr && pieces)
    status = ConvertListToCompoundPath(&pieces, CgmDocument(rec));
  // Null when nothing was collected. The record now owns the path until the next BEGIN COMPOUND
  // TEXT PATH deletes it.
  rec->compoundTextPath = pieces;
  return status;
}

int ConnectingEdge(CgmReaderRecord* rec, int, int) {
  CgmClosedStyle style;
  GetCgmClosedStyle(rec, &style);
  // The edge style is captured now, so attribute changes before the next piece do not alter the
  // connecting segment.
  rec->connectingStyle = SegmentStyle{style.pen, style.lineStyle, -256};
  rec->connectingEdge = 1;
  return kNoErr;
}

int NewRegion(CgmReaderRecord* rec, int, int) { return FlushCgmFigurePath(rec); }

}  // namespace

void ResetCgmFigureState(CgmReaderRecord* rec) {
  if (rec->figurePath) {
    GrObjectHandle path = rec->figurePath;
    DeleteObjectList(&path, false, false, false);
  }
  rec->figurePath = nullptr;
  rec->connectingStyle = kInvisible;
  rec->connectingEdge = 0;
  rec->figureStart = rec->figureEnd = FloatPoint3D{0, 0, 0};
}

SegmentStyle GetCgmConnectingStyle(const CgmReaderRecord* rec) {
  SegmentStyle s = rec->connectingEdge ? rec->connectingStyle : kInvisible;
  s.shadow = -256;
  return s;
}

// The handle comes by value and its objects are used up on success and failure alike, so the
// caller must not touch its own copy afterwards.
int AddOpenFigurePiece(CgmReaderRecord* rec, GrObjectHandle piece, const FloatPoint* reference) {
  int s = OrientFigurePiece(rec, &piece, *reference);
  if (s != kNoErr) {
    DeleteObjectList(&piece, false, false, false);
    return s;
  }
  return JoinFigurePiece(rec, &piece);
}

int FlushCgmFigurePath(CgmReaderRecord* rec) {
  if (!IsInCgmFigure(rec) || !rec->figurePath) return kNoErr;
  GrObjectHandle path = rec->figurePath;
  // A path from (0, 0) by (10, 0) to (10, 5) gets a third, straight segment back to (0, 0); one
  // that already ends at its start gets none.
  if (Apart(rec->figureEnd, rec->figureStart)) {
    SegmentStyle style = GetCgmConnectingStyle(rec);
    int s = InsertBezierPoint(path, kAppendIndex, &style, 1, &rec->figureEnd, &rec->figureStart,
                              &rec->figureStart);
    if (s != kNoErr) {
      // The path is given up.
      rec->figurePath = nullptr;
      rec->connectingEdge = 0;
      DeleteObjectList(&path, false, false, false);
      return s;
    }
  }
  // The record lets go of the path before it is inserted, so that a later reset cannot delete an
  // object that now belongs to the collected pieces.
  rec->figurePath = nullptr;
  rec->connectingEdge = 0;
  RecomputeObjectBounds(path);
  return InsertCgmObject(path, rec);
}

void MarkCgmFigureFloor(CgmReaderRecord* rec) {
  rec->figureSegmentsBelow = rec->segments.size();
  rec->figureApsBelow = rec->aps ? rec->aps->stack.size() : 0;
}

bool CgmSegmentEndCrossesFigure(const CgmReaderRecord* rec) {
  // With two segments open at the BEGIN the floor is 2: at a depth of 2 the next END would close
  // an outer segment and crosses, at 3 it closes one begun inside.
  return IsInCgmFigure(rec) && rec->segments.size() <= rec->figureSegmentsBelow;
}

bool CgmApsEndCrossesFigure(const CgmReaderRecord* rec) {
  return IsInCgmFigure(rec) && (!rec->aps || rec->aps->stack.size() <= rec->figureApsBelow);
}

void CloseCgmStructuresInFigure(CgmReaderRecord* rec) {
  while (rec->aps && rec->aps->stack.size() > rec->figureApsBelow) {
    // A clip group also has a rectangle on a stack of its own, which must go with it to keep both
    // in step. The kind is read before the entry is popped.
    if (TopApsEntry(rec)->kind == kApsClipGroup && !rec->clipGroupRects.empty())
      rec->clipGroupRects.pop_back();
    PopApsEntry(rec, true);
  }
  while (rec->segments.size() > rec->figureSegmentsBelow) {
    // An entry may be null, for a segment that holds no objects; it is still popped.
    if (rec->segments.back()) DeleteObjectList(&rec->segments.back(), false, false, false);
    rec->segments.pop_back();
  }
}

void CgmInstallFigureHandlers() {
  // The numbers are the element class and element id of the CGM binary encoding: class 0 holds the
  // delimiters, 3 the control elements and 4 the graphical primitives.
  CgmRegister(0, 8, BeginFigure);
  CgmRegister(0, 9, EndFigure);
  CgmRegister(0, 15, BeginCompoundLine);
  CgmRegister(0, 16, EndCompoundLine);
  CgmRegister(0, 17, BeginCompoundTextPath);
  CgmRegister(0, 18, EndCompoundTextPath);
  CgmRegister(4, 21, ConnectingEdge);
  CgmRegister(3, 10, NewRegion);
}
