// dotload.cpp: the OFF and OBJ reader and the OFF writer.
#include "tools/dottool/load/dotload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgfilename.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconlink.h"
#include "viz/viz_adapters/src/lodex/libdot/dotpolygon.h"
#include "viz/viz_adapters/src/lodex/libdot/dotquery.h"

namespace {

// A cursor over the bytes, line by line and token by token.
struct dotTextReader {
  // The reader borrows these bytes and does not own them; end is one past the last byte, and no
  // terminating zero is needed.
  const char* at;
  const char* end;

  // Moves past blanks before it answers, so a false result leaves the cursor on the first
  // character of a token. A # ends the line only where a token would start: "ab#c" is read as one
  // token.
  bool AtLineEnd() {
    while (at < end && (*at == ' ' || *at == '\t' || *at == '\r')) ++at;
    return at >= end || *at == '\n' || *at == '#';
  }
  void NextLine() {
    while (at < end && *at != '\n') ++at;
    if (at < end) ++at;
  }
  // The next token of the line, or empty at its end.
  std::string_view Token() {
    // An empty token makes both number parsers fail, which is how a line with too few values is
    // refused.
    if (AtLineEnd()) return {};
    const char* start = at;
    while (at < end && *at != ' ' && *at != '\t' && *at != '\r' && *at != '\n') ++at;
    return {start, size_t(at - start)};
  }
  // Skips blank and comment lines.
  bool NextContent() {
    // A cursor already on content stays where it is, even in mid-line, so the OFF counts may stand
    // on the header's own line or on a later one.
    while (at < end) {
      if (!AtLineEnd()) return true;
      NextLine();
    }
    return false;
  }
};

// The whole token must be a number: "1.5x" fails because parsing stops before its end. from_chars
// accepts "nan" and "inf", hence the finite test, and the 1e30 bound keeps the callers' cast to
// float in range.
bool dotParseDouble(std::string_view t, double* out) {
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), *out);
  return ec == std::errc() && p == t.data() + t.size() && std::isfinite(*out) &&
         std::fabs(*out) < 1e30;
}

// "3.0" is refused because parsing stops at the point, and a value too large for long is refused
// through ec.
bool dotParseLong(std::string_view t, long* out) {
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), *out);
  return ec == std::errc() && p == t.data() + t.size();
}

struct dotMeshData {
  // Three floats per vertex: vertex i is at 3i, 3i + 1 and 3i + 2.
  std::vector<float> xyz;
  struct Face {
    int part;
    // Indices from 0 into the vertices, already checked by the readers, so dotLoadMesh uses them
    // without another test.
    std::vector<int> corners;
  };
  std::vector<Face> faces;
  // Sizes the group table of dotLoadMesh. The OFF reader leaves it at 1, as all its faces are in
  // part 0.
  int parts = 1;
};

// Returns -1 so that a reader can report and leave in one statement; error must not be null.
int dotFail(std::string* error, const std::string& text) {
  *error = text;
  return -1;
}

// Expects the cursor on the header word and fills only the mesh, so a failure halfway has touched
// no octree.
int dotReadOff(dotTextReader& r, dotMeshData* mesh, std::string* error) {
  r.Token();  // the header word
  if (!r.NextContent()) return dotFail(error, "OFF: no counts");
  long nv = 0, nf = 0;
  if (!dotParseLong(r.Token(), &nv) || !dotParseLong(r.Token(), &nf) || nv < 0 || nf < 0)
    return dotFail(error, "OFF: bad counts");
  // Every vertex and face needs at least two bytes: counts beyond what the
  // file can hold are refused before anything is reserved.
  const size_t left = size_t(r.end - r.at);
  // Halving what is left instead of doubling the counts cannot overflow; with 20 bytes left, at
  // most 10 vertices pass.
  if (size_t(nv) > left / 2 || size_t(nf) > left / 2) return dotFail(error, "OFF: counts exceed the file");
  r.NextLine();
  mesh->xyz.reserve(size_t(nv) * 3);
  for (long i = 0; i < nv; ++i) {
    if (!r.NextContent()) return dotFail(error, "OFF: file ends in the vertices");
    for (int k = 0; k < 3; ++k) {
      double v;
      if (!dotParseDouble(r.Token(), &v)) return dotFail(error, "OFF: bad vertex " + std::to_string(i));
      mesh->xyz.push_back(float(v));
    }
    // Drops what follows the three coordinates, such as the colours or normals of the COFF and
    // NOFF forms.
    r.NextLine();
  }
  for (long i = 0; i < nf; ++i) {
    if ((i & 4095) == 0) dvconProgressTick();
    if (!r.NextContent()) return dotFail(error, "OFF: file ends in the faces");
    long k = 0;
    // Faces of 0, 1 or 2 corners pass here and are counted as skipped when the mesh is built.
    if (!dotParseLong(r.Token(), &k) || k < 0 || size_t(k) > left)
      return dotFail(error, "OFF: bad face " + std::to_string(i));
    dotMeshData::Face face{0, {}};
    for (long c = 0; c < k; ++c) {
      long index;
      if (!dotParseLong(r.Token(), &index) || index < 0 || index >= nv)
        return dotFail(error, "OFF: bad index in face " + std::to_string(i));
      face.corners.push_back(int(index));
    }
    mesh->faces.push_back(std::move(face));
    r.NextLine();
  }
  return 0;
}

// Reads in one pass. Keywords other than v, f, o and g are passed over with the rest of their
// line.
int dotReadObj(dotTextReader& r, dotMeshData* mesh, std::string* error) {
  int line = 0;
  int part = 0;
  // Tells whether the current part has a face yet.
  bool partUsed = false;
  while (r.NextContent()) {
    // Counts content lines only, so the number in an error text leaves out blank and comment
    // lines.
    if ((++line & 4095) == 0) dvconProgressTick();
    const std::string_view key = r.Token();
    if (key == "v") {
      for (int k = 0; k < 3; ++k) {
        double v;
        if (!dotParseDouble(r.Token(), &v)) return dotFail(error, "OBJ: bad vertex on content line " + std::to_string(line));
        mesh->xyz.push_back(float(v));
      }
    } else if (key == "f") {
      dotMeshData::Face face{part, {}};
      // Counts the vertices read so far: a face can refer only to vertices above it, and negative
      // indices count back from this point.
      const long count = long(mesh->xyz.size() / 3);
      for (std::string_view t = r.Token(); !t.empty(); t = r.Token()) {
        long index;
        // Keeps the position index of forms such as "1/2/3" or "1//1"; without a slash, find gives
        // npos and the whole token is taken.
        const std::string_view first = t.substr(0, t.find('/'));
        if (!dotParseLong(first, &index) || index == 0)
          return dotFail(error, "OBJ: bad face on content line " + std::to_string(line));
        // With 4 vertices read, 3 becomes 2 and -3 becomes 1, while -5 becomes -1 and is refused
        // below.
        index = index > 0 ? index - 1 : count + index;
        if (index < 0 || index >= count)
          return dotFail(error, "OBJ: index out of range on content line " + std::to_string(line));
        face.corners.push_back(int(index));
      }
      mesh->faces.push_back(std::move(face));
      partUsed = true;
    } else if (key == "o" || key == "g") {
      // A new part starts only after one with faces, so "o a" directly followed by "g b" makes one
      // part, not two.
      if (partUsed) {
        ++part;
        partUsed = false;
      }
    }
    r.NextLine();
  }
  mesh->parts = part + 1;
  return 0;
}

}  // namespace

// Works in two phases: the bytes are first parsed and checked into a mesh, and only then is the
// octree built. Keep all refusals of input in the first phase, or bad input would leave a
// half-built octree.
int dotLoadMesh(const char* data, size_t size, dotOctree* octree, dotLoadResult* result,
                std::string* error) {
  dotTextReader r{data, data + size};
  dotMeshData mesh;
  r.NextContent();
  // Looks at the first word through a copy, since dotReadOff consumes the header itself and
  // dotReadObj needs its first keyword.
  dotTextReader probe = r;
  const std::string_view head = probe.Token();
  const bool off = head == "OFF" || head == "COFF" || head == "NOFF" || head == "CNOFF";
  if ((off ? dotReadOff(r, &mesh, error) : dotReadObj(r, &mesh, error)) < 0) return -1;
  dotLoadResult res;
  res.vertices = int(mesh.xyz.size() / 3);
  res.faces = int(mesh.faces.size());
  // Filled at the first face of each part, so a part without faces, such as a last "o" line with
  // nothing after it, makes no polyform.
  std::vector<dotGroup*> groups(size_t(mesh.parts), nullptr);
  // One entry per vertex, created at its first use and shared by later faces; vertices that no
  // face uses never reach the octree.
  std::vector<dotCoord*> coords(mesh.xyz.size() / 3, nullptr);
  std::vector<dotCoord*> loop;
  size_t done = 0;
  for (const auto& face : mesh.faces) {
    if ((done++ & 1023) == 0) dvconProgressTick();
    dotGroup*& g = groups[size_t(face.part)];
    if (!g) {
      dotPolyform* pf = dotPolyformCreate();
      dotOctreeAddPolyform(octree, pf);
      g = dotLodGetCreateGroup(dotPolyformGetCreateLod(pf, 0, -1, nullptr), nullptr, 0);
      ++res.polyforms;
    }
    loop.clear();
    for (int c : face.corners) {
      dotCoord*& v = coords[size_t(c)];
      if (!v) v = dotOctreeGetCreateCoord(octree, 0, &mesh.xyz[size_t(c) * 3], nullptr, nullptr, nullptr);
      loop.push_back(v);
    }
    // Comparing the count before and after catches every face that made nothing, both those too
    // short for either branch and those the library turned down.
    const int before = g->triangleCount;
    if (loop.size() == 3) {
      dotGroupCreateTriangle(octree, g, loop[0], loop[1], loop[2]);
    } else if (loop.size() > 3) {
      dotGroupAddPolygon(octree, kDotPolyTolerant, g, int(loop.size()), loop.data(), nullptr,
                         nullptr, nullptr);
    }
    if (g->triangleCount == before) ++res.skippedFaces;
  }
  if (result) *result = res;
  return 0;
}

int dotLoadFile(const char* path, dotOctree* octree, dotLoadResult* result, std::string* error) {
  // Only regular files are read: a FIFO named as the mesh would block.
  errno = 0;
  size_t size = 0;
  // The buffer belongs to this function and is freed after the parse. A null result with errno
  // still 0 is reported as not a regular file.
  char* bytes = dpgFileReadAll(path, 0, &size);
  if (!bytes)
    return dotFail(error, std::string("cannot open ") + path + ": " +
                              (errno ? std::strerror(errno) : "not a regular file"));
  const int status = dotLoadMesh(bytes, size, octree, result, error);
  std::free(bytes);
  return status;
}

// Walks the triangles twice, because the header needs both counts before the first point. The
// octree must not change between the walks, or the numbers would not fit.
int dotWriteOff(FILE* out, dotOctree* octree, float distance) {
  std::unordered_map<dotPoint*, int> number;
  std::vector<dotPoint*> points;
  int triangles = 0;
  for (dotTriangle* t = dotOctreeFirstTriangle(octree, distance); t;
       t = dotOctreeNextTriangle(distance, t), ++triangles)
    for (dotCoord* c : t->c)
      if (number.emplace(c->point, int(points.size())).second) points.push_back(c->point);
  std::fprintf(out, "OFF\n%zu %d 0\n", points.size(), triangles);
  // Nine significant digits bring any float back exactly.
  for (dotPoint* p : points) std::fprintf(out, "%.9g %.9g %.9g\n", p->x, p->y, p->z);
  for (dotTriangle* t = dotOctreeFirstTriangle(octree, distance); t;
       t = dotOctreeNextTriangle(distance, t))
    std::fprintf(out, "3 %d %d %d\n", number[t->c[0]->point], number[t->c[1]->point],
                 number[t->c[2]->point]);
  // The single prints are not checked; ferror remembers their failures, and the flush brings out
  // those still held in the buffer.
  return std::fflush(out) == 0 && !std::ferror(out) ? 0 : -1;
}

// The temporary file lies beside the target so that the rename stays within one file system and
// replaces the old file in one step.
int dotWriteOffFile(const char* path, dotOctree* octree, float distance, std::string* error) {
  std::string tmp = std::string(path) + ".XXXXXX";
  const int fd = mkstemp(tmp.data());
  if (fd < 0) return dotFail(error, std::string("cannot write beside ") + path + ": " + std::strerror(errno));
  // mkstemp makes the file for its owner only; the mesh is an ordinary
  // output and gets the mode any new file gets.
  const mode_t mask = umask(0);
  // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives the
  // file mode 0644.
  umask(mask);
  FILE* out = fchmod(fd, 0666 & ~mask) == 0 ? fdopen(fd, "w") : nullptr;
  // dotWriteOff has flushed the stream by the time fsync runs; fsync reaches only what has left
  // the stream's buffer.
  bool ok = out && dotWriteOff(out, octree, distance) == 0 && fsync(fd) == 0;
  if (out) {
    // fclose stands first so that it runs even after a failed write; it closes fd too, so only the
    // other branch closes fd itself.
    ok = std::fclose(out) == 0 && ok;
  } else {
    close(fd);
  }
  // On failure the temporary file goes and an existing file at the path stays as it was.
  if (!ok || std::rename(tmp.c_str(), path) != 0) {
    std::remove(tmp.c_str());
    return dotFail(error, std::string("cannot write ") + path);
  }
  return 0;
}
