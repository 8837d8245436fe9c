// nativerecords.cpp: the object records into the stream's tables
// (nativerecords.h).
#include "engine/native/nativerecords.h"

namespace {

// Supplies two constant tables, one from record tag to read function and one from object type to
// write function, which the stream's dispatch tables copy when they are built. The two adapters
// give the information and model state blocks the common reader signature; they ignore the object
// list because such a block makes no object and leaves its data pending in the state.
int ReadInfoTag(NativeStreamState* s, uint16_t, GrObjectHandle*) { return ReadObjectInfoBlock(s); }
int ReadModelStateTag(NativeStreamState* s, uint16_t, GrObjectHandle*) { return ReadModelStateBlock(s); }

}  // namespace

std::span<const NativeRecordKind> NAT_ObjectRecordReaders() {
  // Static storage keeps the returned span valid after the call. Paired tags such as kTagThread
  // and kTagHalfThread share one reader, which is handed the tag.
  static constexpr NativeRecordKind kReaders[] = {
      {kTagPolyline2D, ReadPolylineRecord2D}, {kTagPolyline3D, ReadPolylineRecord3D},
      {kTagLine2D, ReadPolylineRecord2D},     {kTagLine3D, ReadPolylineRecord3D},
      {kTagRectangle2D, ReadRectangleRecord2D}, {kTagRectangle3D, ReadRectangleRecord3D},
      {kTagPolygon2D, ReadPolygonRecord2D},   {kTagPolygon3D, ReadPolygonRecord3D},
      {kTagEllipse2D, ReadEllipseRecord2D},   {kTagEllipse3D, ReadEllipseRecord3D},
      {kTagThread, ReadThreadRecord},         {kTagHalfThread, ReadThreadRecord},
      {kTagBezier2D, ReadBezierRecord2D},     {kTagBezier3D, ReadBezierRecord3D},
      {kTagMesh, ReadMeshRecord},             {kTagText, ReadTextRecord},
      {kTagRaster, ReadRasterRecord},         {kTagCallout, ReadCalloutRecord},
      {kTagInfoBlock, ReadInfoTag},           {kTagModelStateBlock, ReadModelStateTag},
      {kTagInfoNode, ReadInfoNodeRecord},     {kTagPlacedFile, ReadPlacedFileRecord},
  };
  return kReaders;
}

std::span<const NativeObjectKind> NAT_ObjectRecordWriters() {
  // Information and model state blocks have no entry: WriteObjectPrelude writes them ahead of
  // their object.
  static constexpr NativeObjectKind kWriters[] = {
      {GROBJ_POLYLINE, WritePolylineRecord}, {GROBJ_LINE, WritePolylineRecord},
      {GROBJ_RECTANGLE, WriteRectangleRecord}, {GROBJ_POLYGON, WritePolygonRecord},
      {GROBJ_ELLIPSE, WriteEllipseRecord},   {GROBJ_THREAD, WriteThreadRecord},
      {GROBJ_HALFTHREAD, WriteThreadRecord}, {GROBJ_BEZIER, WriteBezierRecord},
      {GROBJ_MESH, WriteMeshRecord},         {GROBJ_TEXT, WriteTextRecord},
      {GROBJ_RASTER, WriteRasterRecord},     {GROBJ_CALLOUT, WriteCalloutRecord},
      {GROBJ_INFONODE, WriteInfoNodeRecord}, {GROBJ_PLACEDFILE, WritePlacedFileRecord},
  };
  return kWriters;
}
