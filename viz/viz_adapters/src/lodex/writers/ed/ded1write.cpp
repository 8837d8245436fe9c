// ded1write.cpp: the ED v1 assembly writer (see ded1write.h).
#include "viz/viz_adapters/src/lodex/writers/ed/ded1write.h"

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "viz/viz_adapters/src/lodex/conversion/dvfoutfile.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfsources.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgcharset.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgfilename.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgstrings.h"
#include "viz/viz_adapters/src/lodex/libdgl/dmdmatrix.h"
#include "viz/viz_adapters/src/lodex/libdgl/dmdquaternion.h"
#include "viz/viz_adapters/src/lodex/libdvf/dappfile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfattr.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/writers/asxml/dasxmlwrite.h"
#include "viz/viz_adapters/src/lodex/writers/common/dwtext.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfinstances.h"

namespace {

// Turns an assembly tree into ED text by recursion, building it in memory and saving it at the
// end. ded1wFileWrite fills one Writer and starts ded1wComponentWrite at the root; that function
// appends a component's own records and then descends through ded1wChildrenWrite, which calls it
// back. Property and ded1wLineWrite draw their numbers from the Writer's one counter, so the order
// of calls fixes the numbers, and an owner must draw its number before anything names it as
// parent. Author State entries may also fill a second buffer, the etb text, or write files of
// their own during the descent.
constexpr double kDegrees = 57.29577951308232;
// The largest float in box[0] marks a bounding box that was never set. The test is exact and looks
// at the first element alone.
constexpr float kEmptyBox = 3.4028235e38f;
// The readers' own bytes of a node: the component flag (type code) and the
// hide flags (bit 0: the component itself is hidden).
constexpr int kComponentFlagByte = 2;
constexpr int kHideByte = 5;

// The state of one write, passed through the whole recursion. `failed` is never reset: once an
// Author State file cannot be written, the child loops stop and nothing is saved.
struct Writer {
  const dvfFile* conversion = nullptr;
  ded1wOptions options;
  std::string folder;  // of the ED file, where Author State files go
  std::string ed;
  std::string etb;
  // Set by the first etb record. It keeps the etb header line from being repeated and decides
  // whether the side file is saved at all.
  bool etbUsed = false;
  bool groups = false;
  int counter = 0;
  // Property set text to the number of its T line. It lives as long as the Writer, so sets with
  // the same text share one T line even across components.
  std::map<std::string, int> groupNumbers;
  bool failed = false;
};

// A text in the ED character set, on one line.
std::string EdText(const Writer* w, const char* text) {
  if (!text) return std::string();
  const char* converted = dpgCharSetConvertOut(w->options.utf8 ? DPG_CS_UTF8 : dpgLanguages.outputCharSet, text, nullptr);
  std::string out = converted ? converted : "";
  // A record ends at the newline, so a line break inside a text would cut it in two. CR and LF
  // each become one space, so "a\r\nb" comes out with two spaces.
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

// A text of the data in the system's character set (file names).
std::string SystemText(const char* text) {
  // Unlike EdText there is no null test before the conversion: callers check the pointer or
  // substitute a text first.
  const char* converted = dpgCharSetConvertOut(dpgLanguages.systemCharSet, text, nullptr);
  return converted ? converted : "";
}

// "<letter> <number> <parent> 0 0 <text>": the records with a text.
int ded1wLineWrite(Writer* w, const char* text, int parent, char letter) {
  // Increments before use, so numbers start at 1 and 0 stays free to mean "no parent" for the root
  // and "no group" for a property.
  const int number = ++w->counter;
  dwAppendf(&w->ed, "%c %d %d 0 0 ", letter, number, parent);
  w->ed += EdText(w, text);
  w->ed += '\n';
  return number;
}

// One property of the owner: its P line (with the group number when not
// 0), its N line and a V line per value.
void Property(Writer* w, int owner, const char* name, const std::vector<std::string>& values, int group = 0) {
  // The P line must draw its number first because the N and V lines name it as their parent. With
  // the counter at 2, a property with one value becomes P 3, N 4 and V 5, so it uses three
  // numbers.
  const int number = ++w->counter;
  if (group)
    dwAppendf(&w->ed, "P %d %d %d\n", number, owner, group);
  else
    dwAppendf(&w->ed, "P %d %d\n", number, owner);
  ded1wLineWrite(w, name, number, 'N');
  for (const std::string& v : values) ded1wLineWrite(w, v.c_str(), number, 'V');
}

// Shorthand for a single value outside any group.
void Property(Writer* w, int owner, const char* name, const std::string& value) {
  Property(w, owner, name, std::vector<std::string>(1, value));
}

// The attributes of one list: a property per attribute, one V line per
// value (so that a reader gets every value back).
void ded1wPropertiesWrite(Writer* w, int owner, const dvfAttributeList& list, int group) {
  for (int i = 0; i < list.count; ++i) {
    const dvfAttribute* a = list.entries[i];
    const char* name = a->symbol ? a->symbol->name : nullptr;
    // Attributes without a name, and those whose name starts with '!', are not written.
    if (!name || !*name || name[0] == '!') continue;
    std::vector<std::string> values;
    // A null value becomes an empty V line, so the values after it keep their positions.
    for (int k = 0; k < a->count; ++k) values.emplace_back(a->values[k] ? a->values[k] : "");
    // An attribute without values still gets one empty V line, so no property goes out without a
    // value.
    if (values.empty()) values.emplace_back();
    Property(w, owner, name, values, group);
  }
}

// Writes one property set. With groups off, or for a set without text, the group stays 0 and the
// properties look like plain attributes.
void ded1wGroupWrite(Writer* w, int owner, const dvfPropertySet* set) {
  int group = 0;
  if (w->groups && set->text && *set->text) {
    // The T line is appended before the properties that refer to it, and takes a number from the
    // shared counter. Sets named "Purchase", "Purchase" and "Stock" give two T lines; the second
    // "Purchase" reuses the first one's number.
    auto found = w->groupNumbers.find(set->text);
    if (found == w->groupNumbers.end()) {
      group = ++w->counter;
      dwAppendf(&w->ed, "T %d ", group);
      w->ed += EdText(w, set->text);
      w->ed += '\n';
      w->groupNumbers.emplace(set->text, group);
    } else {
      group = found->second;
    }
  }
  ded1wPropertiesWrite(w, owner, set->properties, group);
}

// The node's own attributes go out ungrouped, then its property sets in list order.
void Attributes(Writer* w, int owner, const dvfAssembly* node) {
  ded1wPropertiesWrite(w, owner, node->attributes, 0);
  for (const dvfPropertySet* s = node->propertySets; s; s = s->next) ded1wGroupWrite(w, owner, s);
}

void ded1wAuthorStateWrite(Writer* w, const dvfAuthorState* entry, const dvfAssembly* component, int number,
                           const char* name) {
  // Indexed by entry->byte. The first three slots are null because 0 is rejected below and kinds 1
  // and 2 take the etb route.
  static const char* const kNames[8] = {nullptr,
                                        nullptr,
                                        nullptr,
                                        "__hn_modelviewstate",
                                        "__hn_modelexplodestate",
                                        "__hn_modelalternaterep",
                                        "__hn_modelsectioncut",
                                        "__hn_modelsequence"};
  // Keeps the index into kNames within the table. The entry is reported and dropped, but `failed`
  // stays unset, so the rest of the tree is still written.
  if (entry->byte == 0 || entry->byte > 7) {
    dpgError(11089, 1, "dvf Author State file type has not been set\n");
    return;
  }
  const char* display = entry->text[0] ? entry->text[0] : "";
  const char* file = entry->text[1] ? entry->text[1] : "";
  if (entry->byte >= 3) {
    // The value is number, file, display name: 3, "a.xml" and "Front" give "3 a.xml Front".
    Property(w, number, kNames[entry->byte], dwFormat("%d %s ", entry->value, file) + display);
  } else {
    // The header has to precede the first etb record, so etbUsed is tested before it is set.
    // Without UTF-8 no header is written.
    if (!w->etbUsed && w->options.utf8) w->etb += "H utf-8\n";
    w->etbUsed = true;
    // The record opens with the component's C number, which ties the side file to the ED file.
    dwAppendf(&w->etb, "%d<@@>", number);
    w->etb += EdText(w, name);
    dwAppendf(&w->etb, "<@@>%s<@@><@@>", entry->byte == 1 ? "model" : "ads");
    w->etb += EdText(w, display);
    w->etb += "<@@>";
    w->etb += SystemText(file);
    dwAppendf(&w->etb, "<@@>%d\n", entry->byte == 1 ? 1 : 5);
  }
  // `component` is the node that holds the entry, which is the template when the entry came from
  // there. A failure here makes the whole write fail.
  if (entry->document && dasFileWrite(w->conversion, component, entry, w->folder.c_str()) != 0) w->failed = true;
}

bool IsIdentity(const double m[16]) {
  // A bitwise comparison: a matrix that is off by rounding, or holds -0.0, is not taken for the
  // identity and goes through the decomposition instead.
  static const double id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  return std::memcmp(m, id, sizeof id) == 0;
}

// The "scale" and "location" properties of a transform.
void Placement(Writer* w, int number, const double m[16]) {
  if (IsIdentity(m)) {
    Property(w, number, "location", "0.0 0.0 0.0 0.0 0.0 0.0");
    return;
  }
  double t[3], q[4], s[3];
  dmdMatrixDecompose(m, t, q, s);
  // The mean uses absolute sizes; the sign is put back after the mirrors are counted. Factors 1, 2
  // and 3 give 2.
  double mean = (std::fabs(s[0]) + std::fabs(s[1]) + std::fabs(s[2])) / 3.0;
  if (std::fabs(s[0] - s[1]) > 0.0001 || std::fabs(s[0] - s[2]) > 0.0001)
    Property(w, number, "scale", dwFormat("%f %f %f", dwPrintable(s[0]), dwPrintable(s[1]), dwPrintable(s[2])));
  // A negative factor is a mirror: a half-turn about that axis joined to
  // the rotation and a negative uniform scale give the same map.
  int negatives = 0;
  // Takes the mirrored axes one at a time, each turning q further. For k = 2, `half` is diag(-1,
  // -1, 1), a half-turn about z, and -1 times that is diag(1, 1, -1), the mirror wanted.
  for (int k = 0; k < 3; ++k) {
    if (s[k] >= 0) continue;
    ++negatives;
    double half[16], rotation[16], joined[16];
    dmdMatrixIdentity(half);
    // Elements 0, 5 and 10 are the diagonal of the 4 by 4 matrix.
    for (int d = 0; d < 3; ++d)
      if (d != k) half[d * 5] = -1;
    dmdQuaternionToMatrix(rotation, q);
    dmdMatrixMultiply(joined, half, rotation);
    // Only the rotation is wanted back, so the other outputs are passed as null.
    dmdMatrixDecompose(joined, nullptr, q, nullptr);
  }
  // Two mirrors make a rotation, which the half-turns already hold, so only an odd count leaves a
  // negative scale.
  if (negatives % 2) mean = -mean;
  double angles[3];
  dmdQuaternionToEulerXYZ(angles, q);
  std::string value = dwFormat("%f %f %f %f %f %f", dwPrintable(angles[0] * kDegrees), dwPrintable(angles[1] * kDegrees),
                             dwPrintable(angles[2] * kDegrees), dwPrintable(t[0]), dwPrintable(t[1]), dwPrintable(t[2]));
  // The seventh number appears only when the scale is not 1. A plain mirror has mean -1, which is
  // 2 away from 1, so its " -1.000000" is written.
  if (std::fabs(mean - 1.0) > 0.0001) value += dwFormat(" %f", mean);
  Property(w, number, "location", value);
}

void ded1wComponentWrite(Writer* w, const dvfAssembly* c, int parent);

// Walks the siblings through `next`; a null `first` writes nothing. The test of `failed` ends the
// walk at each level as the recursion unwinds.
void ded1wChildrenWrite(Writer* w, const dvfAssembly* first, int parent) {
  for (const dvfAssembly* c = first; c && !w->failed; c = c->next) ded1wComponentWrite(w, c, parent);
}

// Writes one component with all that hangs below it. `t` is the template it is an instance of, or
// null; most fields come from the component and fall back to the template.
void ded1wComponentWrite(Writer* w, const dvfAssembly* c, int parent) {
  const dvfAssembly* t = c->subAssembly;
  const int number = ++w->counter;
  const uint8_t type = c->flagBytes[kComponentFlagByte] ? c->flagBytes[kComponentFlagByte]
                                                        : (t ? t->flagBytes[kComponentFlagByte] : 0);
  // Version 1 writes type code 29 and no other, while version 1a writes each code that is not 0.
  // Type 5 under parent 1 gives "C 9 1" in the first and "C 9 1 5" in the second.
  if ((w->options.version == 1 && type == 29) || (w->options.version != 1 && type != 0))
    dwAppendf(&w->ed, "C %d %d %d\n", number, parent, type);
  else
    dwAppendf(&w->ed, "C %d %d\n", number, parent);
  const bool root = c == w->conversion->root;
  // Follows the root's C line directly and takes no number.
  if (root && w->options.utf8) w->ed += "J utf-8\n";
  std::string name;
  // An instance without a name takes its template's, or "Unresolved" when that has none either, so
  // only a component without a template can end up nameless.
  if (c->name && *c->name)
    name = c->name;
  else if (t)
    name = t->name && *t->name ? t->name : "Unresolved";
  if (name.empty()) {
    dpgError(11091, 1, "Cannot save nameless assembly\n");
    // Leaves out the properties and the whole subtree. `failed` stays unset, so the siblings and
    // the file are still written.
    return;
  }
  ded1wLineWrite(w, name.c_str(), number, 'I');

  if (root) {
    // The external references, each "name:target".
    std::vector<std::string> references;
    for (const dvfSource* r = w->conversion->sources; r; r = r->next) {
      if (r->kind != DVF_SOURCE_EXTERNAL || !r->path) continue;
      // A reference without an output name maps to itself, as in "hub.prt:hub.prt".
      const char* target = r->outputName ? r->outputName : r->path;
      references.push_back(SystemText(r->path) + ":" + SystemText(target));
    }
    if (!references.empty()) Property(w, number, "xref_lookup", references);
    std::vector<std::string> views;
    for (const dvfView* v = w->conversion->views; v; v = v->next) {
      if (!v->name) continue;
      const double* m = v->matrix;
      views.push_back(dwFormat("%g %g %g %g %g %g %g %g %g %g %g %g %g %g %g %g ", m[0], m[1], m[2], m[3], m[4], m[5],
                             m[6], m[7], m[8], m[9], m[10], m[11], m[12], m[13], m[14], m[15]) +
                      v->name);
    }
    if (!views.empty()) Property(w, number, "view", views);
  }
  Property(w, number, "Length_Unit", "M");
  // The id is looked up on the component alone, first in its attributes and then as its instance
  // name. The template's id is not used, since several instances may share that template.
  const char* id = dvfAttributeListGetHnId(&c->attributes);
  if (!id) id = c->instanceName;
  if (id && *id) Property(w, number, "hnCid", id);
  // The path decides which node's source is used, and part and form then come from that same node,
  // so the two are never mixed.
  const dvfSource* source = c->source.path ? &c->source : (t && t->source.path ? &t->source : nullptr);
  if (source) {
    Property(w, number, "hnSourceFileName", SystemText(dpgFileNameStripDirectory(source->path)));
    if (source->part && *source->part) Property(w, number, "hnSourcePartName", source->part);
    if (source->form && *source->form) Property(w, number, "hnSourceFormName", source->form);
  }
  if (w->options.authorState) {
    // The template's entries are written under this component's number and name, so they appear
    // again for each instance.
    for (const dvfAuthorState* s = c->authorStates; s; s = s->next)
      ded1wAuthorStateWrite(w, s, c, number, name.c_str());
    if (t)
      for (const dvfAuthorState* s = t->authorStates; s; s = s->next)
        ded1wAuthorStateWrite(w, s, t, number, name.c_str());
  }
  // The order of this table is the order of the properties in the file.
  static const struct {
    uint8_t kind;
    const char* name;
  } kViewables[] = {{8, "__hn_modelthumbnail"}, {1, "Drawing"}, {2, "Document"}, {6, "Ecad"}};
  for (const auto& kind : kViewables) {
    std::vector<std::string> files;
    // All files of one kind go into one property, the component's own before the template's.
    // `owner` is null for `t` when there is no template.
    for (const dvfAssembly* owner : {c, t})
      for (const dvfViewable* v = owner ? owner->viewables : nullptr; v; v = v->next)
        if (v->kind == kind.kind && v->fileText)
          files.push_back(SystemText(v->fileText));
    if (!files.empty()) Property(w, number, kind.name, files);
  }
  // The two matrices are not multiplied: the template's counts only while the component's own is
  // the identity.
  Placement(w, number, IsIdentity(c->matrix) && t ? t->matrix : c->matrix);
  const dappAppearance* a = c->appearance ? c->appearance : (t ? t->appearance : nullptr);
  if (a) {
    const dappMaterial* m = a->material;
    // An appearance without a material is written as white. Without any appearance there is no
    // "color" property.
    Property(w, number, "color",
             m ? dwFormat("%f %f %f 1", m->diffuse[0], m->diffuse[1], m->diffuse[2]) : std::string("1.0 1.0 1.0 1"));
  }
  const float* box = c->box[0] != kEmptyBox ? c->box : (t && t->box[0] != kEmptyBox ? t->box : nullptr);
  if (box) Property(w, number, "bbox", dwFormat("%g %g %g %g %g %g M", box[0], box[1], box[2], box[3], box[4], box[5]));
  const dvfAssembly* shapeOwner = c->shapeName ? c : (t && t->shapeName ? t : nullptr);
  if (shapeOwner) {
    std::string shape = shapeOwner->shapeName;
    if (shape.size() >= 4 && shape.compare(shape.size() - 4, 4, ".???") == 0)
      shape.replace(shape.size() - 3, 3, w->options.shapeExtension ? w->options.shapeExtension : "ol");
    Property(w, number, "shapesource", shape);
    if (shapeOwner->instanceNumber) Property(w, number, "__hn_shapesource_index", dwFormat("%d", shapeOwner->instanceNumber));
  }
  // Either node can hide the component. Only bit 0 counts, and a visible component gets no
  // property.
  if ((c->flagBytes[kHideByte] | (t ? t->flagBytes[kHideByte] : 0)) & 1) Property(w, number, "RenderEnable", "0");
  Attributes(w, number, c);
  if (t) {
    Attributes(w, number, t);
    // The template chain's children become this component's own.
    for (const dvfAssembly* k = t; k && !w->failed; k = k->subAssembly) {
      if (k->firstChild && k->subAssembly) dpgPrint("Template of a template found with children\n");
      ded1wChildrenWrite(w, k->firstChild, number);
    }
  }
  ded1wChildrenWrite(w, c->firstChild, number);
}

// "out/a.ed" gives "out"; a path without a slash gives an empty folder.
std::string Folder(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? std::string(path, size_t(slash - path)) : std::string();
}

}  // namespace

int ded1wFileWrite(const dvfFile* conversion, const char* path, const ded1wOptions& options) {
  if (!conversion || !conversion->root || !path) return 0;
  // The format spells every instance out: a model past the instancing
  // budget would write without end.
  if (dvfInstancesCheck(conversion->root) != 0) return 0;
  Writer w;
  w.conversion = conversion;
  w.options = options;
  w.folder = Folder(path);
  // With the default of -1, version 2 turns groups on and version 1 leaves them off; any other
  // value decides by itself.
  w.groups = options.useAttributeGroups == -1 ? options.version != 1 : options.useAttributeGroups != 0;
  ded1wComponentWrite(&w, conversion->root, 0);
  // Tested before either save, so a failed Author State file means no ED file is written.
  if (w.failed) return 0;
  if (dvfOutputSave(conversion, path, w.ed.data(), w.ed.size()) != 0) {
    dpgError(11092, 1, "Failed to open [%s] for writing\n", path);
    return 0;
  }
  if (w.etbUsed) {
    std::string etb = path;
    const size_t dot = etb.rfind('.');
    // The extension is cut only when the dot lies in the last path element: "out/x.ed" gives
    // "out/x.etb", but "a.b/model" gives "a.b/model.etb".
    if (dot != std::string::npos && etb.find('/', dot) == std::string::npos) etb.resize(dot);
    etb += ".etb";
    if (dvfOutputSave(conversion, etb.c_str(), w.etb.data(), w.etb.size()) != 0) {
      dpgError(11090, 1, "Failed to open [%s] for writing\n", etb.c_str());
      return 0;
    }
  }
  return 1;
}

int ded1wWriteV1(const dvfFile* conversion, const char* path) {
  ded1wOptions options;
  options.version = 1;
  return ded1wFileWrite(conversion, path, options);
}

int ded1wWriteV1a(const dvfFile* conversion, const char* path) {
  ded1wOptions options;
  // Version 2 selects v1a, which through the default of -1 also turns attribute groups on.
  options.version = 2;
  return ded1wFileWrite(conversion, path, options);
}
