// cgmwemit.cpp: the one step every element takes to the file, the
// degeneracy test of primitives, and the output stream.
#include <cmath>

#include <zlib.h>

#include "engine/cgmwriter/cgmwparams.h"
#include "engine/cgmwriter/cgmwriter.h"
#include "qor_common/files/osfile.h"

// Carries each element from the parameters in the context to the output bytes. Callers fill
// c->params and then call CGM_EmitElement, which drops primitives that would draw nothing and
// hands the rest to the pixel writers or to the encoder of the chosen encoding. CGM_StreamWrite
// puts finished bytes into a gzip stream, a memory sink or the output file. CGM_InitContext has to
// run first, since these steps read the settings and depth it sets. The figure and defaults
// functions wrap elements in their delimiters on top of this path.
int CGM_WriteCellArray(CgmDriverContext* c);
int CGM_WriteTileElement(CgmDriverContext* c);

namespace {

bool Near(CgmWPoint a, CgmWPoint b) { return std::fabs(a.x - b.x) < 0.0001 && std::fabs(a.y - b.y) < 0.0001; }

struct IPoint {
  int32_t x, y;
  bool operator==(const IPoint&) const = default;
};
IPoint Rounded(const CgmDriverContext* c, CgmWPoint p) { return {CGM_RoundVdc(c, p.x), CGM_RoundVdc(c, p.y)}; }

}  // namespace

// Reads the element's class, id and parameters from the context, so they must be set beforehand.
// For a polyline it also rewrites the points, even when the answer is false.
bool CGM_IsDegeneratePrimitive(CgmDriverContext* c) {
  if (c->elementClass != 4) return false;
  const bool integer = c->settings.vdcType != kCgmVdcReal;
  std::vector<CgmWPoint>& pts = c->params.points;
  auto P = [&](size_t i) { return pts.at(i); };
  switch (c->elementId) {
    case 1: {  // POLYLINE: repeated points go; fewer than two left draw nothing
      std::vector<CgmWPoint> kept;
      for (CgmWPoint p : pts) {
        if (integer) {
          const IPoint r = Rounded(c, p);
          p = {double(r.x), double(r.y)};
          if (!kept.empty() && kept.back().x == p.x && kept.back().y == p.y) continue;
        } else if (!kept.empty() && Near(kept.back(), p)) {
          // The comparison is with the last kept point, not the last one read, so tiny steps add
          // up: for x at 0, 0.00006 and 0.00012 the second point goes and the third stays.
          continue;
        }
        kept.push_back(p);
      }
      // The encoder reads this thinned list, which for integer coordinates is already rounded.
      pts = std::move(kept);
      return pts.size() < 2;
    }
    case 12: {  // CIRCLE
      const double r = c->params.reals.at(0);
      return r < 0.0001 || (integer && CGM_RoundVdc(c, r) <= 0);
    }
    case 13: {  // CIRCULAR ARC 3 POINT
      if (!integer) return false;
      const IPoint a = Rounded(c, P(0)), b = Rounded(c, P(1)), e = Rounded(c, P(2));
      // Two coinciding points no longer determine a circle through three.
      return a == b || b == e || a == e;
    }
    case 15: {  // CIRCULAR ARC CENTRE: centre, start and end vectors, radius
      const double r = c->params.reals.at(0);
      if (r < 0.0001) return true;
      if (!integer) return false;
      if (CGM_RoundVdc(c, r) <= 0) return true;
      // This exact test must precede the rounded one: equal vectors mean a full turn, while
      // vectors that become equal only by rounding are an arc too short to draw.
      if (P(1).x == P(2).x && P(1).y == P(2).y) return false;  // a full circle
      const IPoint s = Rounded(c, P(1)), e = Rounded(c, P(2));
      // A vector rounded to zero has lost its direction.
      return s == e || s == IPoint{0, 0} || e == IPoint{0, 0};
    }
    case 17: {  // ELLIPSE: centre and two conjugate diameter ends
      if (Near(P(1), P(2)) || Near(P(1), P(0)) || Near(P(2), P(0))) return true;
      if (!integer) return false;
      const IPoint m = Rounded(c, P(0)), a = Rounded(c, P(1)), b = Rounded(c, P(2));
      return a == b || a == m || b == m;
    }
    case 18: {  // ELLIPTICAL ARC
      if (!integer) return false;
      if (P(3).x == P(4).x && P(3).y == P(4).y) return false;
      const IPoint m = Rounded(c, P(0)), a = Rounded(c, P(1)), b = Rounded(c, P(2));
      const IPoint s = Rounded(c, P(3)), e = Rounded(c, P(4));
      return a == b || a == m || b == m || s == e || s == IPoint{0, 0} || e == IPoint{0, 0};
    }
    default: return false;
  }
}

int CGM_EmitElement(int cls, int id, CgmDriverContext* c) {
  // Stored before the test below, which takes the class and id from the context.
  c->elementClass = static_cast<int16_t>(cls);
  c->elementId = static_cast<int16_t>(id);
  // A dropped primitive counts as success, so callers carry on with the next element.
  if (cls == 4 && (id == 1 || id == 12 || id == 13 || id == 15 || id == 17 || id == 18) &&
      CGM_IsDegeneratePrimitive(c))
    return kNoErr;
  // Cell arrays and tiles carry pixels that both encodings lay out their own way.
  if (cls == 4 && id == 9) return CGM_WriteCellArray(c);
  if (cls == 4 && (id == 28 || id == 29)) return CGM_WriteTileElement(c);
  if (c->settings.encoding == kCgmWriteBinary) return CGM_EncodeBinaryElement(c);
  if (c->settings.encoding == kCgmWriteClearText) return CGM_EncodeTextElement(c);
  return kNoErr;
}

int CGM_StreamWrite(CgmDriverContext* c, const void* data, size_t count) {
  if (count == 0) return kNoErr;
  // The gzip stream wins over the sink, and the sink over the file; redirecting output to memory
  // therefore means clearing gz too.
  if (c->gz) {
    const int n = gzwrite(static_cast<gzFile>(c->gz), data, static_cast<unsigned>(count));
    // gzwrite returns the uncompressed bytes taken, or 0 on an error, so any other count is a
    // failure.
    return n == static_cast<int>(count) ? kNoErr : -12;
  }
  if (c->sink) {
    const auto* b = static_cast<const uint8_t*>(data);
    c->sink->insert(c->sink->end(), b, b + count);
    return kNoErr;
  }
  if (!c->head || !c->head->outputFile) return kErrBadArg;
  return OS_WriteBytes(c->head->outputFile, data, static_cast<int32_t>(count));
}

void CGM_ResetAttributeCache(CgmDriverContext* c) {
  // Placeholders rather than real attributes, such as a width of -25.1 or a cap of -1.
  const ColorSpec unknown{{0, 0, 0, 0}, -256, 1.0f};
  CgmAttributeCache& a = c->cache;
  a.lineColour = a.edgeColour = a.fillColour = a.auxColour = unknown;
  a.lineWidth = a.edgeWidth = -25.1;
  a.lineType = a.edgeType = 0;
  a.lineCap = a.lineJoin = a.edgeCap = a.edgeJoin = -1;
  a.interiorStyle = a.edgeVisibility = a.transparency = -1;
  a.transparentCellColour = 0;
  a.textColour = unknown;
  a.fontIndex = -1;
  a.charHeight = -1.0;
  a.expansion = 0;
  a.orientation[0] = a.orientation[1] = a.orientation[2] = a.orientation[3] = -1e30;
  a.alignH = a.alignV = -1;
  a.alignCont[0] = a.alignCont[1] = -1.0;
}

int CGM_InitContext(CgmDriverContext* c, OutputDriverRecord* head, const CgmWriterOptions& settings) {
  c->head = head;
  c->settings = settings;
  // The settings must be copied by now, since this call and the next receive only the context.
  CGM_SetProfileLimits(c);
  CGM_SetProtectionMode(c);
  c->lineTypeDefinitions = settings.lineStyleMode != kCgmLineTypesSplit && settings.version >= 3 &&
                           settings.profile != 9;
  c->runLineType = 1;
  // Without a head the scale is 1, and writing then needs gz or sink to be set.
  c->scale = head ? head->scale : 1.0;
  c->version3 = settings.version > 2;
  c->colourMode = 1;
  c->bytesPerCoordinate = settings.vdcType == kCgmVdcInt16 ? 2 : 4;
  c->bytesPerPoint = static_cast<int16_t>(2 * c->bytesPerCoordinate);
  c->depth = 0;
  c->column = 0;
  c->overrideActive = false;
  c->colourOverride = ColorSpec{{0, 0, 0, 1.0f}, 2, 1.0f};
  CGM_ResetAttributeCache(c);
  try {
    c->assembly.reserve(32768);
  } catch (const std::bad_alloc&) {
    return kErrMemory;
  }
  return kNoErr;
}

int CGM_BeginFigure(CgmDriverContext* c) {
  int s = kNoErr;
  if (c->settings.version >= 2) {
    c->params.Clear();
    s = CGM_EmitElement(0, 8, c);
  }
  // Raised below version 2 as well, where no element is written, so that CGM_EndFigure can always
  // lower it.
  ++c->depth;
  return s;
}

int CGM_EndFigure(CgmDriverContext* c) {
  --c->depth;
  if (c->settings.version < 2) return kNoErr;
  c->params.Clear();
  return CGM_EmitElement(0, 9, c);
}

// The caller fills c->params for the inner element beforehand; nothing here clears them.
int CGM_WriteMetafileDefaults(CgmDriverContext* c, int cls, int id) {
  if (c->settings.encoding == kCgmWriteClearText) {
    c->column = 120;
    if (int s = CGM_PutToken(c, "BEGMFDEFAULTS;")) return s;
    ++c->depth;
    const int s = CGM_EmitElement(cls, id, c);
    --c->depth;
    if (s != kNoErr) return s;
    c->column = 120;
    return CGM_PutToken(c, "ENDMFDEFAULTS;");
  }
  // Binary: the element inside is the replacement's whole contents, so it
  // is encoded first and then written after the replacement's header.
  std::vector<uint8_t> inner;
  void* gz = c->gz;
  std::vector<uint8_t>* sink = c->sink;
  c->gz = nullptr;
  c->sink = &inner;
  const int s = CGM_EmitElement(cls, id, c);
  // Restored before the error check, so a failed element cannot leave the context pointing at the
  // local buffer.
  c->gz = gz;
  c->sink = sink;
  if (s != kNoErr) return s;
  std::vector<uint8_t> out;
  // Class 1 sits above bit 12, id 12 above bit 5, and the low five bits hold the length: the word
  // is 0x1180, and 6 bytes of contents make it 0x1186.
  const uint32_t word = (1u << 12) | (12u << 5);
  if (inner.size() <= 30) {
    out = {static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word | inner.size())};
  } else {
    // Length 31 announces a second word with the real length: 40 bytes give 11 9F 00 28.
    out = {static_cast<uint8_t>(word >> 8), static_cast<uint8_t>((word | 31) & 0xFF),
           static_cast<uint8_t>(inner.size() >> 8), static_cast<uint8_t>(inner.size())};
  }
  out.insert(out.end(), inner.begin(), inner.end());
  // Encoding the inner element left its own class and id here.
  c->elementClass = 1;
  c->elementId = 12;
  return CGM_StreamWrite(c, out.data(), out.size());
}
