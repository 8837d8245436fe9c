// hatchexpand.cpp: hatching fills expanded into clipped copies of their tile.
#include "engine/document/transforms/hatchexpand.h"

#include <cmath>
#include <initializer_list>

#include "engine/document/records/docseams.h"
#include "engine/document/transforms/grbezier.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/grhooks.h"
#include "engine/document/objects/grpaths.h"
#include "engine/document/transforms/grtransform.h"
#include "qor_common/gdi/geometry/matrix.h"

namespace {

// Runs the list through the matrix as the current transform, restoring the
// caller's current transform after. 0 or the first refusal (TransformObjects).
int TransformList(GrObjectHandle list, const Matrix3& m) {
  Matrix3 saved;
  MTX_GetCurrent3(&saved);
  MTX_SetCurrent3(&m);
  // TransformObjects is given no matrix here, so the swap above is what selects m. Its status is
  // kept in st so that the caller's matrix comes back on a refusal too.
  const int st = TransformObjects(nullptr, list, false, false, kXformGeometry | kXformFill | kXformAllLayers);
  MTX_SetCurrent3(&saved);
  return st;
}

// The step (x, y) through the linear part of the matrix.
FloatPoint Step(const Matrix3& m, double x, double y) {
  // No constant term is added, so this suits offsets rather than positions: with a linear part
  // that doubles both axes, (3, 1) gives (6, 2).
  return {static_cast<float>(m.m[0] * x + m.m[3] * y), static_cast<float>(m.m[1] * x + m.m[4] * y)};
}

// Moves geometry and fills together and in place, so repeated calls add up; TileHatchFill relies
// on that to walk one tile across the grid.
void MoveList(GrObjectHandle list, FloatPoint d) {
  MoveObjectsInPlane(list, false, nullptr, kMoveGeometry | kMoveFill | kMoveAllLayers, d.x, d.y);
}

// Every segment of a path without pen.
void ClearPens(GrObjectHandle path) {
  const int type = OBJ_Type(path);
  const int32_t n = OBJ_PointCount(path);
  // Beziers keep the pen in each node, the simple path types in a segment style. The range test
  // below depends on the order of the GROBJ_ constants, and other types pass through unchanged.
  if (type == GROBJ_BEZIER) {
    for (int32_t i = 0; i < n; ++i) OBJ_Nodes(path)[i].style.pen = kNoKey;
  } else if (type >= GROBJ_POLYLINE && type <= GROBJ_LINE) {
    for (int32_t i = 0; i < n; ++i) {
      // The style is read, changed and written back whole so that its other fields survive.
      SegmentStyle s = OBJ_SegStyle(path, i);
      s.pen = kNoKey;
      OBJ_SetSegStyle(path, i, s);
    }
  }
}

}  // namespace

int TileHatchFill(const DocTables* tables, const FillSpec* fill, GrObjectHandle obj, GrObjectHandle* outList) {
  if (!outList) return kErrBadHandle;
  *outList = nullptr;
  if (!tables || !fill || !obj || fill->kind != kFillHatching) return kErrBadHandle;
  HatchingEntry hatch{};
  if (GetHatchingEntry(tables, fill->key, &hatch) < 0 || !hatch.objects) return kErrBadHandle;
  FloatPoint3D second{}, reference{};
  GetFillSpecPoints(fill, &second, &reference);
  Matrix3 m;
  GetFillSpecMatrix(fill, &m);
  ClearTableCountCache();

  GrObjectHandle tile = nullptr;
  // The tile is transformed and moved below, so the work is done on a copy and the table's own
  // objects stay as they are.
  int st = DOC_CopyObjectList(hatch.objects, &tile);
  if (st != 0) return st;
  if (!tile) return kErrBadHandle;
  // Width and height are measured before the matrix is applied, because the grid is counted in the
  // fill's own space and only its steps are turned by Step.
  UpdateObjectBounds(tile, nullptr, 0);
  const FloatBounds3D first = OBJ_Bounds(tile);
  const double w = first.maxX - first.minX, h = first.maxY - first.minY;
  Matrix3 inverse;
  // Both extents are divisors further down. The negated comparisons also reject a NaN, which w <=
  // 0.0001 would let through.
  if (OBJ_BoundsEmpty(&first) || !(w > 0.0001) || !(h > 0.0001)) {
    OBJ_DisposeList(&tile);
    return kErrBadHandle;
  }
  // A tile turned in part would expand into a hatching not the one drawn.
  if ((st = TransformList(tile, m)) != 0) {
    OBJ_DisposeList(&tile);
    return st;
  }
  if (!MTX_InvertLinear3(&inverse, &m)) {
    OBJ_DisposeList(&tile);
    return 0;
  }
  // The object's box and the reference point in the fill's own space.
  const FloatBounds3D box = OBJ_Bounds(obj);
  double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
  // All four corners are needed: under a rotation or skew any of them can become an extreme, so
  // two opposite corners could give too small a box.
  for (const FloatPoint c : {FloatPoint{box.minX, box.minY}, FloatPoint{box.maxX, box.minY},
                             FloatPoint{box.minX, box.maxY}, FloatPoint{box.maxX, box.maxY}}) {
    const FloatPoint p = Step(inverse, c.x, c.y);
    minX = std::fmin(minX, p.x);
    maxX = std::fmax(maxX, p.x);
    minY = std::fmin(minY, p.y);
    maxY = std::fmax(maxY, p.y);
  }
  const FloatPoint ref = Step(inverse, reference.x, reference.y);
  // Goes back from the reference point by whole tiles to the last grid line at or before the box.
  // With ref.x 1, w 2 and minX -4, floor(-2.5) is -3 and the start is -5; with maxX 4 the count
  // below is floor(4.5) + 1 = 5 columns, reaching 5.
  const double startX = ref.x + std::floor((minX - ref.x) / w) * w;
  const double startY = ref.y + std::floor((minY - ref.y) / h) * h;
  const double columnsD = std::floor((maxX - startX) / w) + 1, rowsD = std::floor((maxY - startY) / h) + 1;
  // Tested while still in double, since a huge count would not fit the int32_t casts below.
  // Written negated so that a NaN product is refused as well.
  if (!(columnsD * rowsD <= double(kMaxHatchTiles))) {
    OBJ_DisposeList(&tile);
    return kErrMemory;
  }
  const int32_t columns = static_cast<int32_t>(columnsD), rows = static_cast<int32_t>(rowsD);

  // The tile is drawn from its own origin, so the start is a plain move.
  MoveList(tile, Step(m, startX, startY));
  // After a row: back to its start and one height up.
  const FloatPoint across = Step(m, w, 0), back = Step(m, -w * columns, h);
  GrObjectHandle list = nullptr;
  for (int32_t r = 0; r < rows && st == 0; ++r) {
    for (int32_t c = 0; c < columns && st == 0; ++c) {
      GrObjectHandle copy = nullptr;
      // The tile itself never enters the list; it only serves as the moving pattern and is freed
      // after the loops.
      st = DOC_CopyObjectList(tile, &copy);
      if (st == 0) AppendObjects(&list, copy, nullptr, false);
      MoveList(tile, across);
    }
    MoveList(tile, back);
  }
  OBJ_DisposeList(&tile);
  if (st != 0) {
    OBJ_DisposeList(&list);
    return st;
  }
  *outList = list;
  return 0;
}

int ClipObjectsToOutline(GrObjectHandle outline, GrObjectHandle* list, GrObjectHandle* outList) {
  if (!list || !outList) return kErrBadHandle;
  *outList = nullptr;
  // Done before the outline is checked, so a null outline still passes through the dispose below
  // and the list is consumed.
  FlattenGroups(list);
  int st = outline ? 0 : kErrBadHandle;
  GrObjectHandle result = nullptr;
  while (st == 0 && *list) {
    GrObjectHandle obj = *list;
    // Once unlinked, the object is out of reach of both disposes below, so from here it is up to
    // the hook to free it or pass it on as pieces.
    UnlinkObject(list, obj);
    GrObjectHandle pieces = nullptr;
    st = OBJ_GetHooks()->clipToOutline(outline, obj, &pieces);
    // No pieces with status 0 is no error; the object simply adds nothing to the result.
    if (st == 0 && pieces) AppendObjects(&result, pieces, nullptr, false);
  }
  OBJ_DisposeList(list);
  if (st != 0) {
    OBJ_DisposeList(&result);
    return st;
  }
  *outList = result;
  return 0;
}

int ExpandHatchFill(GrObjectHandle obj, const DocTables* tables, const FillSpec* fill, GrObjectHandle* outGroup,
                    DocumentRecord* doc) {
  if (!outGroup) return kErrBadHandle;
  *outGroup = nullptr;
  if (!obj) return kErrBadHandle;
  // Saved after the early returns; every later path runs on to the single exit, which restores the
  // whole word. The bit is cleared because TileHatchFill reads the object's bounds right after
  // they are updated.
  const int32_t savedFlags = EngineStateFlags;
  EngineStateFlags &= ~kEngBoundsSuspended;
  UpdateObjectBounds(obj, tables, 0);

  GrObjectHandle tiles = nullptr, outline = nullptr, clipped = nullptr;
  // A matrix without inverse gives 0 and no tiles, so the group may end up with just the
  // background or nothing in it.
  int st = TileHatchFill(tables, fill, obj, &tiles);
  if (st == 0) {
    // The outline of the object alone: its sub-objects stay out of the copy.
    GrObjectHandle children = OBJ_FirstChild(obj);
    (void)OBJ_SetFirstChild(obj, nullptr);
    st = ConvertObjectToPath(obj, &outline, doc);
    (void)OBJ_SetFirstChild(obj, children);
    // A conversion may succeed without giving a path, and there is then nothing to clip against.
    if (st == 0 && !outline) st = kErrBadHandle;
    if (st == 0 && OBJ_Type(outline) == GROBJ_BEZIER) st = CloseBezierPath(outline);
  }
  if (st == 0) st = ClipObjectsToOutline(outline, &tiles, &clipped);
  ColorSpec background{};
  // The outline is reused as the background object, so this must come after the clipping that
  // needs it. A default colour reference counts as no background.
  if (st == 0 && GetFillSpecBackground(fill, &background) && background.reference != kColorRefFillDefault) {
    OBJ_ClearFill(outline);
    FillSpec* f = OBJ_FillForWrite(outline);
    if (f) SetFillSpecSolid(f, &background);
    else st = kErrMemory;
    ClearPens(outline);
    AppendObjects(&clipped, outline, nullptr, false);
    // The clipped list owns the outline now; clearing the handle keeps the disposes at the end
    // from freeing it twice. The same holds for clipped once the group has it.
    outline = nullptr;
  }
  GrObjectHandle group = nullptr;
  if (st == 0) {
    group = NewGroupObject();
    if (!group) st = kErrMemory;
  }
  if (st == 0) {
    AddChildren(group, clipped, false);
    clipped = nullptr;
    UpdateObjectBounds(group, tables, 0);
    *outGroup = group;
  }
  // Handles already passed on are null here, so these free just what a failed step left behind,
  // such as the tiles when the outline could not be made.
  OBJ_DisposeList(&tiles);
  OBJ_DisposeList(&outline);
  OBJ_DisposeList(&clipped);
  EngineStateFlags = savedFlags;
  return st;
}
