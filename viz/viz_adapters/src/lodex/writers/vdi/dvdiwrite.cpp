// dvdiwrite.cpp: the VDI assembly writer (dvdiwrite.h).
#include "viz/viz_adapters/src/lodex/writers/vdi/dvdiwrite.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "viz/viz_adapters/src/lodex/conversion/dvfoutfile.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfoututil.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfsources.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfwriters.h"
#include "viz/viz_adapters/src/lodex/framework/drcp/drcprecipe.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgcharset.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgfilename.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglattrlist.h"
#include "viz/viz_adapters/src/lodex/libdgl/dmdmatrix.h"
#include "viz/viz_adapters/src/lodex/libdgl/dmdquaternion.h"
#include "viz/viz_adapters/src/lodex/libdvf/dappfile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/writers/asxml/dasxmlwrite.h"
#include "viz/viz_adapters/src/lodex/writers/common/dwtext.h"
#include "viz/viz_adapters/src/lodex/writers/pmk/dpmkwrite.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfinstances.h"

namespace {

// Builds a VDI file as one string and saves it. The work runs through a shared Writer that holds
// the indent, the ids already given and the template mode. Top-level templates are walked first
// and the root second, both by dvdiwAssemblyWrite, which recurses into children through
// SiblingsWrite. For a component that has a template, TemplateOf decides between a reference and
// writing it in place; in the second case the template fills in what the component lacks. The
// order of the two walks matters, because the first records which templates are defined and the
// second may consult that record.
constexpr uint32_t kIdBuckets = 511;
constexpr int kHideByte = 5;  // the component's flag byte; bit 0 hidden
constexpr int kModelUnitByte = 0;  // the model length unit code
// 180 / pi; dmdQuaternionToEulerZXY yields radians and the file holds degrees.
constexpr double kDegrees = 57.29577951308232;

// Top-level text added without Indent, so its own spacing must be complete. It goes between the
// definitions and the tree unless the scene sets kDvfStateNoDefaultLights.
const char kDefaultLights[] =
    "Assembly (Name=\"vdiAmbientLight\") {\n  Light {\n    Colour  {0.35, 0.35, 0.35}\n    Type    {Ambient}\n"
    "    State   {On}\n  }\n}\nAssembly (Name=\"vdiDirectLight\") {\n  Orientation {-45, 2, 0}\n  Light {\n"
    "    Colour  {0.9, 0.9, 0.9}\n    Type    {Directional}\n    State   {On}\n  }\n}\n\n";

// The pass changes the result just while library output is off: components that are neither
// libraries nor key-framed are then dropped from kDefinitions but kept in kTree.
enum Pass { kDefinitions, kTree };

struct Writer {
  dvfFile* conversion;
  dvdiwOptions options;
  std::string* out;
  int indent = 0;
  bool library = true;  // templates referred to; off: written in place
  const dvfAssembly* topLibrary = nullptr;
  const dvfAssembly* topComponent = nullptr;
  const char* sourcePath = nullptr;
  // Library output switched on for the tree after defining only the
  // source's own library: a template defined nowhere is written in place
  // rather than referred to.
  bool switched = false;
  // Set for the walk over the top-level templates and cleared before the root is written, so
  // templates met in the tree do not count as defined.
  bool defining = false;
  std::set<const dvfAssembly*> defined;
  // Shared by both walks, so an id given inside a definition cannot be given again in the tree.
  std::vector<std::vector<std::string>> ids = std::vector<std::vector<std::string>>(kIdBuckets);
  std::string materialFile;
  // Goes before geometry names and before the material file in the header's UseLibrary line.
  std::string folderPrefix;
};

// `extra` serves a line nested deeper than its block without touching w->indent; code that raises
// w->indent itself lowers it again before closing its block.
void Indent(Writer* w, int extra = 0) { w->out->append(size_t(w->indent + extra), ' '); }

// The text in the output character set, escaped; names write ':' as "_|_".
void Escaped(Writer* w, const char* text, bool name = false) {
  if (!text || !*text) return;
  const char* converted = dpgLanguages.outputCharSet ? dpgCharSetConvertOut(dpgLanguages.outputCharSet, text, nullptr)
                                                     : text;
  // A failed conversion falls back to the unconverted text rather than dropping it.
  if (!converted) converted = text;
  std::string& out = *w->out;
  // The bytes are read as unsigned so that the range test and the hex output see 0xE9 as 233 and
  // write \0xe9; a negative char would be sign-extended.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(converted); *p; ++p) {
    switch (*p) {
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case ':':
        // As a name, "pump:1" becomes "pump_|_1"; in other text, such as ids and paths, the colon
        // stays.
        out += name ? "_|_" : ":";
        break;
      default:
        // 0x7F falls under this test too, so what passes unchanged is printable ASCII.
        if (*p < 0x20 || *p > 0x7E)
          dwAppendf(&out, "\\0x%02x", *p);
        else
          out += char(*p);
    }
  }
}

void EscapedName(Writer* w, const char* text) { Escaped(w, text, true); }

// Enters the id, or the first of id_1, id_2, ... not yet given.
std::string UniqueId(Writer* w, const std::string& id) {
  std::string candidate = id;
  for (int n = 1;; ++n) {
    // The bucket is looked up afresh for each candidate, since a suffix changes the hash. Full
    // texts are compared inside it, so two ids sharing a bucket do no harm.
    std::vector<std::string>& bucket = w->ids[dvdiwNameHash(candidate.c_str(), kIdBuckets)];
    bool taken = false;
    for (const std::string& s : bucket) taken = taken || s == candidate;
    if (!taken) {
      bucket.push_back(candidate);
      return candidate;
    }
    // The suffix goes on the original id, not on the last candidate: a third "/top/dup" becomes
    // "/top/dup_2", not "/top/dup_1_2". Suffixed ids are entered as well, so a component really
    // named "dup_1" that comes later gets "dup_1_1".
    candidate = id + "_" + std::to_string(n);
  }
}

// "%g" of a rounding-left negative zero would print "-0".
double Printable(double v) { return v == 0 ? 0.0 : v; }

// Compares bits, not values, so a matrix holding -0 counts as a transform. TransformWrite then
// tests the decomposed parts by value and leaves out those at their defaults.
bool IsIdentity(const double m[16]) {
  double identity[16];
  dmdMatrixIdentity(identity);
  return std::memcmp(m, identity, sizeof identity) == 0;
}

void UserDataWrite(Writer* w, const char* name, const dvfAttributeList* list) {
  Indent(w);
  *w->out += "UserData(Name=\"";
  // A null name marks the component's own attributes, as opposed to a named property set.
  Escaped(w, name ? name : "assemblyAttr");
  *w->out += "\") {\n";
  for (int i = 0; i < list->count; ++i) {
    const dvfAttribute* a = list->entries[i];
    if (!a || !a->symbol || !a->symbol->name || !*a->symbol->name) continue;
    // An attribute with several values gives one dfString line per value under the same name; one
    // without values gives none.
    for (int v = 0; v < a->count; ++v) {
      Indent(w, 2);
      *w->out += "dfString \"";
      Escaped(w, a->symbol->name);
      *w->out += "\" {\"";
      Escaped(w, a->values[v]);
      *w->out += "\"}\n";
    }
  }
  Indent(w);
  *w->out += "}\n";
}

void UserDataOf(Writer* w, const dvfAssembly* c) {
  // Bare attributes need at least one entry to open a block, while a property set needs only its
  // text and may give an empty block.
  if (c->attributes.count > 0) UserDataWrite(w, nullptr, &c->attributes);
  for (const dvfPropertySet* s = c->propertySets; s; s = s->next)
    if (s->text) UserDataWrite(w, s->text, &s->properties);
}

// Splits the matrix into translation, rotation and scale and writes the parts that differ from the
// default: a pure shift by (1, 2, 3) gives a Position line alone. The tests are exact, so a small
// rounding remainder is enough to write a part.
void TransformWrite(Writer* w, const double* m) {
  double t[3], q[4], s[3];
  dmdMatrixDecompose(m, t, q, s);
  if (t[0] != 0 || t[1] != 0 || t[2] != 0) {
    Indent(w);
    dwAppendf(w->out, "Position    { %g, %g, %g }\n", Printable(t[0]), Printable(t[1]), Printable(t[2]));
  }
  // The scalar part of the quaternion is last, so no rotation is (0, 0, 0, 1).
  if (q[0] != 0 || q[1] != 0 || q[2] != 0 || q[3] != 1) {
    double angles[3];
    dmdQuaternionToEulerZXY(angles, q);
    Indent(w);
    dwAppendf(w->out, "Orientation { %g, %g, %g }\n", Printable(angles[0] * kDegrees), Printable(angles[1] * kDegrees),
              Printable(angles[2] * kDegrees));
  }
  if (s[0] != 1 || s[1] != 1 || s[2] != 1) {
    Indent(w);
    dwAppendf(w->out, "Scale       { %g, %g, %g }\n", Printable(s[0]), Printable(s[1]), Printable(s[2]));
  }
}

void VisualWrite(Writer* w, const dvfAssembly* c, const dvfAssembly* I) {
  // Shape and appearance fall back to the in-place template separately: a component with its own
  // appearance can still take the template's shape.
  const char* shape = c->shapeName ? c->shapeName : I ? I->shapeName : nullptr;
  const dappAppearance* a = c->appearance ? c->appearance : I ? I->appearance : nullptr;
  // The hidden bits are joined by OR, so a visible component does not show a template that is
  // hidden.
  const bool hidden = ((c->flagBytes[kHideByte] | (I ? I->flagBytes[kHideByte] : 0)) & 1) != 0;
  // Returning here also skips the Collision block below. A hidden component without shape or
  // appearance goes on, because State {Off} has to be written somewhere.
  if (!shape && !a && !hidden) return;
  Indent(w);
  *w->out += "Visual {\n";
  w->indent += 2;
  if (shape) {
    Indent(w);
    *w->out += "Geometry {\"";
    if (!w->folderPrefix.empty()) {
      Escaped(w, w->folderPrefix.c_str());
      if (w->folderPrefix.back() != '/') *w->out += "/";
    }
    const char* dot = std::strrchr(shape, '.');
    Escaped(w, std::string(shape, dot ? size_t(dot - shape) : std::strlen(shape)).c_str());
    *w->out += "\"}\n";
  }
  if (a && a->name) {
    // Both sides get the same material, written as material file, colon, appearance name.
    for (const char* side : {"FrontMaterial {\"", "BackMaterial {\""}) {
      Indent(w);
      *w->out += side;
      Escaped(w, w->materialFile.c_str());
      *w->out += ":";
      Escaped(w, a->name);
      *w->out += "\"}\n";
    }
  }
  if (hidden) {
    Indent(w);
    *w->out += "State {Off}\n";
  }
  w->indent -= 2;
  Indent(w);
  *w->out += "}\n";
  // The indent is already lowered here, which makes Collision a sibling of Visual and not a part
  // of it.
  if (w->options.collide) {
    Indent(w);
    *w->out += "Collision {\n";
    Indent(w);
    *w->out += "  State {On}\n";
    Indent(w);
    *w->out += "}\n";
  }
}

void ConstraintsWrite(Writer* w) {
  for (const char* line : {"Constraints {\n", "  LockX     \n", "  LockY     \n", "  LockZ     \n", "  LockRoll  \n",
                           "  LockYaw   \n", "  LockPitch \n", "}\n"}) {
    Indent(w);
    *w->out += line;
  }
}

void LightWrite(Writer* w, const dvfLight* light) {
  // Indexed by light->type, so the order must follow the numbering of the light types. The strings
  // carry the closing brace and line end of the Type entry.
  static const char* const kTypes[] = {"Ambient}\n", "Directional}\n", "Point}\n", "Spot}\n"};
  Indent(w);
  *w->out += "Light {\n";
  // A type beyond the table loses its Type line; the rest of the light is still written.
  if (light->type < 4) {
    Indent(w, 2);
    *w->out += "Type {";
    *w->out += kTypes[light->type];
  }
  Indent(w, 2);
  *w->out += light->off ? "State {Off}\n" : "State {On}\n";
  Indent(w, 2);
  dwAppendf(w->out, "Colour {%g, %g, %g}\n", light->colour[0], light->colour[1], light->colour[2]);
  if (light->type == kDvfLightSpot) {
    Indent(w, 2);
    dwAppendf(w->out, "Cone {%g, %g}\n", light->cone[0], light->cone[1]);
  }
  Indent(w);
  *w->out += "}\n";
}

void CameraEventsWrite(Writer* w) {
  for (const char* line : {"Event  {\n", "  Activate  { dvCameraActivate(\".\");}\n", "  Enter  { dvCameraEnter(\".\");}\n",
                           "  Leave  { dvCameraLeave(\".\");}\n", "}\n"}) {
    Indent(w);
    *w->out += line;
  }
}

bool IsLibrary(const dvfAssembly* c) { return (c->flags & kDvfAsmTemplate) != 0; }
// Null and "" both count as having no name.
bool Named(const char* text) { return text && *text; }

// Where a component's template is defined: R of the header, and I, the
// template written in place (none while the component can refer to it).
struct TemplateRef {
  // True when there is a template, whether it ends up referred to or written in place; `inlined`
  // tells the two apart.
  bool has = false;
  std::string text;
  const dvfAssembly* inlined = nullptr;
};

TemplateRef TemplateOf(Writer* w, const dvfAssembly* c) {
  TemplateRef r;
  const dvfAssembly* t = c->subAssembly;
  if (!t) return r;
  r.has = true;
  // A library as template is referred to and not written in place. With the output name
  // "parts/bolts" and the library name "lib_bolts" the text is "lib_bolts/lib_bolts".
  if (IsLibrary(t)) {
    const dvfSource* record = dvfAssemblyLibraryRecord(w->conversion, t);
    const char* file = record && Named(record->outputName) ? dpgFileNameStripDirectory(record->outputName) : nullptr;
    if (!file) {
      // Without a record or an output name the template's own name stands in for the file, so
      // "loose" gives "lib_loose/loose".
      dpgWarning(1, "VDI Writer: Got template library without a name\n");
      file = t->name ? t->name : "";
    }
    r.text = dwFormat("lib_%s/%s", file, t->name ? t->name : "");
  } else {
    r.text = dwFormat("%s/%s", t->parent && t->parent->name ? t->parent->name : "", t->name ? t->name : "");
    // A library's child is written in place in three cases: library output is off, the component
    // has children of its own, or library output was switched on late and this template was not
    // defined before.
    if (!w->library || c->firstChild || (w->switched && !w->defined.count(t))) r.inlined = t;
  }
  return r;
}

bool ChildHasKeyFrames(const dvfAssembly* c) {
  // Looks at direct children alone; a key-framed component deeper down does not keep its library.
  for (const dvfAssembly* k = c->firstChild; k; k = k->next)
    if (k->keyFrames) return true;
  return false;
}

void KeyFramesWrite(Writer* w, const dvfAssembly* c, const TemplateRef& ref) {
  const dvfKeyFrames* k = c->keyFrames;
  // A component without a name has a template here, because dvdiwAssemblyWrite rejects one that
  // has neither; the other branch can therefore rely on ref.text.
  if (Named(c->name)) {
    *w->out += "KeyFrames (Name=\"";
    EscapedName(w, c->name);
    if (ref.has) {
      *w->out += "\"; Template=\"";
      EscapedName(w, ref.text.c_str());
    }
  } else {
    *w->out += "Keyframes (Template=\"";
    EscapedName(w, ref.text.c_str());
  }
  *w->out += "\"";
  // This and the following settings are written when they differ from what the file means without
  // them; a Loop of 1, for instance, is left out.
  if (k->totalTime > 0) dwAppendf(w->out, "; TotalTime=%g", k->totalTime);
  if (k->pathInterpolation == 1) *w->out += "; PathInterpolation=Catmullrom";
  if (k->loop != 1) dwAppendf(w->out, "; Loop=%d", k->loop);
  if (k->relative) *w->out += "; Mode=Relative";
  *w->out += ") {\n";
  w->indent += 2;
  if (k->off) {
    Indent(w);
    *w->out += "State {Off}\n";
  }
  for (const dvfKeyFrame* f = k->frames; f; f = f->next) {
    Indent(w);
    *w->out += "Frame ";
    // A negative time marks a frame without one; 0 is a real time and is written.
    if (f->time >= 0) dwAppendf(w->out, "(Time=%g) ", f->time);
    *w->out += "{\n";
    if (f->flags & kDvfFramePosition) {
      Indent(w, 2);
      dwAppendf(w->out, "Position    { %g, %g, %g }\n", f->position[0], f->position[1], f->position[2]);
    }
    if (f->flags & kDvfFrameOrientation) {
      Indent(w, 2);
      // Key frames keep the four quaternion numbers, unlike the Euler angles in degrees of
      // TransformWrite.
      dwAppendf(w->out, "Orientation { %g, %g, %g, %g }\n", f->orientation[0], f->orientation[1], f->orientation[2],
                f->orientation[3]);
    }
    if (f->flags & kDvfFrameScale) {
      Indent(w, 2);
      dwAppendf(w->out, "Scale       { %g, %g, %g }\n", f->scale[0], f->scale[1], f->scale[2]);
    }
    Indent(w);
    *w->out += "}\n";
  }
  w->indent -= 2;
  Indent(w);
  *w->out += "}\n";
}

// Declared ahead because this function and SiblingsWrite call each other.
int dvdiwAssemblyWrite(Writer* w, dvfAssembly* c, Pass pass, const std::string* prefix);

// Stops at the first failure. The text is then cut off mid-block and must not be used.
int SiblingsWrite(Writer* w, dvfAssembly* first, Pass pass, const std::string* prefix) {
  for (dvfAssembly* k = first; k; k = k->next)
    if (dvdiwAssemblyWrite(w, k, pass, prefix) != 0) return -1;
  return 0;
}

// One component and its subtree; 0, or -1 after error 11158.
int dvdiwAssemblyWrite(Writer* w, dvfAssembly* c, Pass pass, const std::string* prefix) {
  // Without library output only what cannot be written in place is
  // defined: libraries of key-framed components, and the source's own
  // library when asked for.
  bool topMode = false;
  // A library without children passes these tests, so its UseLibrary line is written even with
  // library output off. A library kept for one key-framed child is entered, and its other children
  // are dropped by the last test.
  if (!w->library) {
    if (c == w->topLibrary && w->options.outputTopLibrary)
      topMode = true;
    else if (IsLibrary(c) && c->firstChild && !ChildHasKeyFrames(c))
      return 0;
    else if (!IsLibrary(c) && pass == kDefinitions && !c->keyFrames)
      return 0;
  }
  // Names are joined with '/' in ids and template references, so a slash inside a name would look
  // like another level: "pump:1/a" becomes "pump:1_a".
  if (c->name)
    for (char* p = c->name; *p; ++p)
      if (*p == '/' || *p == '\\') *p = '_';
  const dvfSource* record = IsLibrary(c) ? dvfAssemblyLibraryRecord(w->conversion, c) : nullptr;
  // A nameless library without a record is passed over silently. A nameless component is accepted
  // if it has a template to be known by; otherwise the whole write fails.
  if (!Named(c->name)) {
    if (IsLibrary(c) && !record) return 0;
    if (!IsLibrary(c) && !c->subAssembly) {
      dpgError(11158, 1, "Cannot save nameless assembly\n");
      return -1;
    }
  }
  const TemplateRef ref = TemplateOf(w, c);
  const dvfAssembly* I = ref.inlined;

  std::string id;
  bool hasId = false;
  // A null prefix, as in version 3, turns ids off. Otherwise the last part of the id is the first
  // of these that exists: instance name, name, name of the in-place template, reference text.
  if (prefix) {
    const char* text = Named(c->instanceName) ? c->instanceName
                       : Named(c->name)       ? c->name
                       : I && Named(I->name)  ? I->name
                                              : nullptr;
    const std::string part = text ? std::string(text) : ref.text;
    if (!part.empty()) {
      // The root's prefix is empty, so "top" gets "/top", and the second "dup" below it gets
      // "/top/dup_1".
      id = UniqueId(w, *prefix + "/" + part);
      hasId = true;
    }
  }

  // Recorded before the early returns below, so file-kept libraries and key-framed components
  // count as defined too.
  if (w->defining) w->defined.insert(c);
  if (IsLibrary(c) && !c->firstChild) {
    // A library kept in a file of its own.
    if (record && Named(record->outputName)) {
      const dvfSource* own = w->conversion->source;
      // The path is made relative to the source's own output name; if none can be made, the full
      // output name is used. The returned string belongs to this function and is freed below.
      char* relative = dvfPathMakeRelative(own && own->outputName ? own->outputName : "", record->outputName);
      Indent(w);
      *w->out += "UseLibrary (File=\"";
      EscapedName(w, relative ? relative : record->outputName);
      *w->out += "\") {\n";
      Indent(w);
      *w->out += "}\n";
      free(relative);
    }
    return 0;
  }
  Indent(w);
  if (IsLibrary(c)) {
    *w->out += "DefineLibrary (Name=\"";
    EscapedName(w, c->name);
    if (hasId) {
      *w->out += "\"; id=\"O:";
      Escaped(w, id.c_str());
    }
    *w->out += "\") {\n";
    *w->out += w->options.libraryInsert;
  } else if (c->keyFrames) {
    // Returns before transform, visual and children. The id was already taken above although this
    // block does not show it, so a later sibling of the same name still gets a suffix.
    KeyFramesWrite(w, c, ref);
    return 0;
  } else {
    // TemplateOf puts a library's child in place once the component has children, so a stub arises
    // for library templates alone. "bolted" with the child "nut" becomes an Assembly "bolted"
    // holding "bolted_stub", which refers to the library, and then "nut".
    const bool stub = ref.has && !I && c->firstChild;
    // Chooses between templateInsert and assemblyInsert. A stub's outer block has no Template
    // entry and so takes the assembly insert.
    bool templateForm = false;
    *w->out += "Assembly (";
    if (Named(c->name)) {
      *w->out += "Name=\"";
      EscapedName(w, c->name);
      if (ref.has && !I && !stub) {
        *w->out += "\"; Template=\"";
        EscapedName(w, ref.text.c_str());
        templateForm = true;
      }
    } else if (I) {
      *w->out += "Name=\"";
      // A nameless component takes the name of the template it is merged with.
      EscapedName(w, I->name);
    } else if (stub || !ref.has) {
      *w->out += "Name=\"Unresolved";
    } else {
      *w->out += "Template=\"";
      EscapedName(w, ref.text.c_str());
      templateForm = true;
    }
    if (hasId) {
      *w->out += "\"; id=\"O:";
      Escaped(w, id.c_str());
    }
    *w->out += "\"";
    if (c->flags & kDvfAsmLoadOn) *w->out += "; Load=On";
    // A component flagged as both camera and annotation is written as a camera.
    if (c->flags & kDvfAsmCamera)
      *w->out += "; type=camera";
    else if (c->flags & kDvfAsmAnnotation)
      *w->out += "; type=annotation";
    *w->out += ") {\n";
    *w->out += templateForm ? w->options.templateInsert : w->options.assemblyInsert;
    if (stub) {
      // The component's own children go below it; the template's are
      // reached through this stub.
      Indent(w, 2);
      *w->out += "Assembly (Name=\"";
      EscapedName(w, (Named(c->name) ? std::string(c->name) : ref.text.substr(ref.text.rfind('/'))).c_str());
      *w->out += "_stub\"; Template=\"";
      EscapedName(w, ref.text.c_str());
      *w->out += "\") {\n";
      Indent(w, 2);
      *w->out += "}\n";
    }
  }

  w->indent += 2;
  if (Named(c->instanceName)) {
    Indent(w);
    *w->out += "Comment {\"hnInstanceId=";
    Escaped(w, c->instanceName);
    *w->out += "\"}\n";
  }
  // Marks the source's top component. With templates written in place that component appears
  // through its instance, so the instance carries the comments.
  if (c == w->topComponent || (!w->library && c->subAssembly && c->subAssembly == w->topComponent)) {
    if (Named(w->sourcePath)) {
      Indent(w);
      *w->out += "Comment {\"hnSourceFile=";
      Escaped(w, w->sourcePath);
      *w->out += "\"}\n";
    }
    // A factor of 0 means the unit is unknown and leaves the line out.
    if (const double unit = dvdiwModelUnitFactor(c->flagBytes[kModelUnitByte])) {
      Indent(w);
      dwAppendf(w->out, "Comment {\"hnModelUnit=%g\"}\n", unit);
    }
  }
  // The component's own matrix replaces the template's; the two are not multiplied.
  if (!IsIdentity(c->matrix))
    TransformWrite(w, c->matrix);
  else if (I && !IsIdentity(I->matrix))
    TransformWrite(w, I->matrix);
  // User data adds up: the component's blocks come first, then those of the in-place template.
  UserDataOf(w, c);
  if (I) UserDataOf(w, I);
  if (!IsLibrary(c)) VisualWrite(w, c, I);
  if (const dvfLight* light = c->light ? c->light : I ? I->light : nullptr) LightWrite(w, light);
  if (w->options.constrain && !IsLibrary(c)) ConstraintsWrite(w);
  if (c->flags & kDvfAsmCamera) CameraEventsWrite(w);

  // Points at the local id, which outlives the recursion below. Without an id the children get
  // none either.
  const std::string* childPrefix = hasId ? &id : nullptr;
  if (topMode) {
    // Of the source's own library only its top component is written, in
    // the tree pass.
    for (dvfAssembly* k = c->firstChild; k; k = k->next)
      if (k == w->topComponent && dvdiwAssemblyWrite(w, k, kTree, childPrefix) != 0) return -1;
  } else {
    // Follows the chain of templates, as a template may itself have one. Their children are
    // written anew for this instance and get ids below its own.
    for (const dvfAssembly* k = I; k; k = k->subAssembly) {
      if (!k->firstChild) continue;
      if (k->subAssembly) dpgWarning(1, "Template of a template found with children\n");
      if (SiblingsWrite(w, k->firstChild, pass, childPrefix) != 0) return -1;
    }
    if (SiblingsWrite(w, c->firstChild, pass, childPrefix) != 0) return -1;
  }
  w->indent -= 2;
  Indent(w);
  *w->out += "}\n";
  return 0;
}

void SourceComment(Writer* w, const char* key, const char* path, const dvfSource* s) {
  const drcpRecipe* recipe = w->conversion->recipe;
  // The locator goes into the comment only when server details are asked for. `s` may be null,
  // because the path can come from the conversion itself.
  const char* server = w->options.serverDetails && s ? s->locator : nullptr;
  char* text = recipe ? drcpFileCreateSourceName(recipe, path, server, s ? s->part : nullptr, s ? s->form : nullptr)
                      : dpgSourceNameCompose(path, nullptr, server, s ? s->part : nullptr, s ? s->form : nullptr);
  *w->out += key;
  Escaped(w, text ? text : path);
  *w->out += "\"}\n";
  // Both ways of composing the name return a string to be freed here; a null result was replaced
  // by the plain path above.
  free(text);
}

std::string ReadInsert(const char* name) {
  if (!name || !*name) return "";
  // Binary mode keeps the line ends as stored, so the CR handling below works the same on each
  // platform.
  std::ifstream in(name, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string out;
  // A CR goes only when an LF follows it directly; a lone CR stays.
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  if (!out.empty() && out.back() == '\x1a') out.pop_back();
  // A file that cannot be opened also reads as empty text, so one test covers both cases.
  if (out.empty()) dpgWarning(1, "Failed to load vdi insert file [%s]\n", name);
  return out;
}

}  // namespace

double dvdiwModelUnitFactor(int code) {
  // Indexed by the unit code: 7 gives 0.001 (millimetres) and 13 gives 0.0254 (inches).
  static const double kFactors[17] = {0,     1.0,   1.0,    1000.0,    1.0,       0.1,        0.01,   0.001,
                                      1e-06, 1e-09, 1609.344, 0.9144, 0.3048, 0.0254, 2.54e-05, 2.54e-08,
                                      0.00035277777777777776};
  return code >= 0 && code <= 16 ? kFactors[code] : 0;
}

uint32_t dvdiwNameHash(const char* text, uint32_t buckets) {
  uint32_t h = 0;
  // For "abc": 97, then 5 * 97 + 98 = 583, then 5 * 583 + 99 = 3014, which falls in bucket 459 of
  // 511. Going through int32_t extends the sign before the unsigned sum wraps.
  for (const signed char* p = reinterpret_cast<const signed char*>(text); *p; ++p) h = 5 * h + uint32_t(int32_t(*p));
  return h % buckets;
}

dvdiwOptions dvdiwOptionsFromConversion(const dvfFile* conversion, int version) {
  dvdiwOptions o;
  o.version = version;
  dregNode* adapter = conversion && conversion->recipe ? conversion->recipe->adapter : nullptr;
  // The fallback values here and below repeat the defaults in dvdiwOptions; change both together.
  o.collide = drcpNodeGetInt(adapter, "collide", 0);
  o.constrain = drcpNodeGetInt(adapter, "constrain", 0);
  o.rot = drcpNodeGetInt(adapter, "rot", 1);
  o.outputLibrary = drcpNodeGetInt(adapter, "outputLibrary", 1);
  o.outputTopLibrary = drcpNodeGetInt(adapter, "outputTopLibrary", 1);
  o.serverDetails = drcpNodeGetInt(adapter, "outputServerDetails", 0);
  o.mainInsert = ReadInsert(drcpNodeGetString(adapter, "vdiMainIns", nullptr));
  o.assemblyInsert = ReadInsert(drcpNodeGetString(adapter, "vdiAssIns", nullptr));
  o.templateInsert = ReadInsert(drcpNodeGetString(adapter, "vdiTassIns", nullptr));
  o.libraryInsert = ReadInsert(drcpNodeGetString(adapter, "vdiLibIns", nullptr));
  // A null stamp leaves the time empty, and the header then has no time line.
  if (char* stamp = dasTimeStamp()) {
    o.time = stamp;
    free(stamp);
  }
  return o;
}

bool dvdiwFileText(dvfFile* conversion, const dvdiwOptions& options, std::string* out) {
  // Every instance is written out: a model past the instancing budget
  // would write without end.
  if (dvfInstancesCheck(conversion->root) != 0) return false;
  for (const dvfAssembly* a = conversion->assemblies; a; a = a->next)
    if (dvfInstancesCheck(a) != 0) return false;
  Writer w;
  w.conversion = conversion;
  w.options = options;
  w.out = out;
  w.materialFile = pmkMaterialFileName(conversion);
  w.folderPrefix = conversion->outputSubfolder ? conversion->outputSubfolder : "";
  w.library = options.outputLibrary != 0;
  w.topLibrary = dvfFileTopLibrary(conversion);
  w.topComponent = dvfFileTopComponent(conversion);
  const bool v4 = options.version >= 4;
  // Replaces whatever the string held. The instancing checks come first, so a failure there leaves
  // it untouched.
  out->assign(v4 ? "ZEK-VDI4\nHeader(Version=4:0) {\n" : "ZEK-VDI3\nHeader(Version=3:0) {\n");
  const dvfSource* source = conversion->source;
  const char* sourcePath = source && source->path ? source->path : conversion->sourcePath;
  w.sourcePath = sourcePath;
  if (sourcePath) SourceComment(&w, "  Comment {\"source=", sourcePath, source);
  *out += "  Comment {\"recipe=";
  Escaped(&w, conversion->recipe && conversion->recipe->path ? conversion->recipe->path : "");
  *out += "\"}\n";
  if (!options.time.empty()) {
    *out += "  Comment {\"time=";
    Escaped(&w, options.time.c_str());
    *out += "\"}\n";
  }
  int k = 0;
  for (const dvfSource* s = conversion->sources; s; s = s->next) {
    if (s == source || !s->path) continue;
    // The T bit is tested first: kind 12 gives T, kind 4 gives E and kind 3 gives I.
    const char letter = (s->kind & 0x8) ? 'T' : (s->kind == 4 || s->kind == 5) ? 'E' : 'I';
    SourceComment(&w, dwFormat("  Comment {\"dependency=%c:%d:", letter, ++k).c_str(), s->path, s);
  }
  *out += "}\n";
  // The same condition decides in dvdiwWrite whether the material file is written; keep the two
  // alike, or the header names a library that is not there.
  if (conversion->appearances && conversion->appearances->firstAppearance) {
    *out += "UseLibrary (File=\"";
    if (!w.folderPrefix.empty()) {
      Escaped(&w, w.folderPrefix.c_str());
      if (w.folderPrefix.back() != '/') *out += "/";
    }
    Escaped(&w, w.materialFile.c_str());
    *out += "\"; Type=MaterialsFile ){\n}\n";
  }
  // An empty prefix starts the ids at "/"; a null one means version 3, without ids.
  const std::string top;
  const std::string* prefix = v4 ? &top : nullptr;
  w.defining = true;
  for (dvfAssembly* a = conversion->assemblies; a; a = a->next)
    if (dvdiwAssemblyWrite(&w, a, kDefinitions, prefix) != 0) return false;
  dvfAssembly* root = conversion->root;
  // Without a root the header and the definitions make up the whole file, and that counts as
  // success.
  if (!root) return true;
  double saved[16];
  // The tree walk reads the root's matrix from the model, so the axis change is made there for a
  // while. The copy goes back after the walk, also when the walk failed.
  std::memcpy(saved, root->matrix, sizeof saved);
  if (options.rot == 1) {
    // Points are row vectors, with the translation in the last row: (x, y, z) becomes (x, z, -y),
    // so (1, 2, 3) goes to (1, 3, -2).
    static const double kYUp[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    dmdMatrixMultiply(root->matrix, saved, kYUp);
  }
  *out += "\n";
  const float* bg = conversion->background;
  // Black counts as no background set and is not written.
  if (bg[0] != 0 || bg[1] != 0 || bg[2] != 0)
    dwAppendf(out,
              "Assembly (Name=\"vdiBackgroundColour\") {\n  Event {\n    BodyCreate {\n      dvBackgroundColour(%g, %g, %g);\n"
              "    }\n  }\n}\n",
              bg[0], bg[1], bg[2]);
  if (!(conversion->stateFlags & kDvfStateNoDefaultLights)) *out += kDefaultLights;
  *out += options.mainInsert;
  // The source's own library was defined above: the tree refers to it.
  if (!w.library && options.outputTopLibrary) w.library = w.switched = true;
  w.defining = false;
  const int written = dvdiwAssemblyWrite(&w, root, kTree, prefix);
  std::memcpy(root->matrix, saved, sizeof saved);
  return written == 0;
}

int dvdiwWrite(dvfFile* conversion, int version) {
  const dvdiwOptions options = dvdiwOptionsFromConversion(conversion, version);
  std::string text;
  const bool made = dvdiwFileText(conversion, options, &text);
  char* path = dpgFileNameVdi(conversion->outputFolder, conversion->typeFolders, nullptr,
                              conversion->conversionName ? conversion->conversionName : "unnamed");
  int result = 0;
  // Text from a failed build is dropped, so nothing is saved for it; the path is freed in either
  // case.
  if (made) {
    if (dvfOutputSave(conversion, path, text.data(), text.size()) == 0)
      result = 1;
    else
      dpgError(11159, 1, "Failed to open [%s] for writing\n", path);
  }
  free(path);
  // The materials library the file names comes with it.
  if (result && conversion->appearances && conversion->appearances->firstAppearance)
    pmkMaterialWrite(conversion, conversion->appearances);
  return result;
}

// The registered functions take the conversion alone, so the version is fixed here.
int dvdiwWriteV3(dvfFile* conversion) { return dvdiwWrite(conversion, 3); }
int dvdiwWriteV4(dvfFile* conversion) { return dvdiwWrite(conversion, 4); }

void dvdiwRegisterWriters() {
  dvfWriterRegisterAssembly(DVF_WRITER_VDI_V3, dvdiwWriteV3);
  dvfWriterRegisterAssembly(DVF_WRITER_VDI_V4, dvdiwWriteV4);
}
