// dhnswrite.cpp: the HNS assembly writer (see dhnswrite.h).
#include "viz/viz_adapters/src/lodex/writers/hn/dhnswrite.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "viz/viz_adapters/src/lodex/conversion/dvfoutfile.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfoututil.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfsources.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgcharset.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgfilename.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgstrings.h"
#include "viz/viz_adapters/src/lodex/framework/drcp/drcprecipe.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconargs.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglattrlist.h"
#include "viz/viz_adapters/src/lodex/libdgl/dmdmatrix.h"
#include "viz/viz_adapters/src/lodex/libdhn/dhntag.h"
#include "viz/viz_adapters/src/lodex/libdvf/dappfile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfattr.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfinstances.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfprepare.h"
#include "viz/viz_adapters/src/lodex/writers/hn/dhnwappearance.h"

namespace {

// Offsets into an assembly's flagBytes: the four unit bytes take 0 to 3, so the relation and hide
// bytes follow at 4 and 5.
enum { kUnitBytes = 0, kRelationByte = 4, kHideByte = 5 };
// The bit in an attribute's flags that PropertyRecord turns into the record flag 0x20.
constexpr uint32_t kMarkedAttribute = 0x100;

// State of one run of dhnswDocument. WriteComponent fills it on the way through the tree, and the
// appearance table and the properties sections are built from it afterwards. A component's id is
// its index in both order and components, so the two must grow together, which is why only
// Register adds to them.
struct Writer {
  const dvfFile* conversion;
  int version;          // 2 to 5
  bool groups;          // attribute groups get sections of their own
  int hnView;           // the recipe's outputHNView
  bool proxyMap;        // proxies carry the library file's base name, part and form
  bool authorStates;    // the conversion writes its Author State references
  std::unordered_map<const dvfAssembly*, uint32_t> ids;  // components written
  std::vector<const dvfAssembly*> order;                 // by id
  // Libraries written as proxies. They hold an id like any component, but the properties sections
  // pass over them.
  std::unordered_set<const dvfAssembly*> proxies;
  // Keyed by address: two equal appearances held at different addresses get a row each in the
  // table.
  std::unordered_map<const dappAppearance*, uint32_t> appearanceIndex;
  std::vector<const dappAppearance*> appearances;
  std::vector<dhnsRecord> components;
  std::string etb;
  // Once set it stays set: WriteComponent returns at once on every further call and the document
  // is given up.
  bool failed = false;
};

// A null text leaves the slot absent, while an empty one makes it present with no characters.
// Callers that want empty texts left out test for them first.
void SetText(dhnsRecord* r, int slot, const char* text) {
  if (!text) return;
  r->fields[slot].present = true;
  r->fields[slot].text = text;
}

void SetNumber(dhnsRecord* r, int slot, double v) {
  r->fields[slot].present = true;
  r->fields[slot].numbers.assign(1, v);
}

void SetNumbers(dhnsRecord* r, int slot, const double* v, int n) {
  r->fields[slot].present = true;
  r->fields[slot].numbers.assign(v, v + n);
}

// A flag slot carries no value; being present is what says yes.
void SetFlag(dhnsRecord* r, int slot) { r->fields[slot].present = true; }

// Compares bytes, not numbers, so a matrix with a -0.0 in it does not count as the identity.
bool IsIdentity(const double m[16]) {
  static const double id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  return std::memcmp(m, id, sizeof id) == 0;
}

bool EndsWith(const std::string& text, const char* end) {
  const size_t n = std::strlen(end);
  return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

// File names and the texts about them go in the system character set.
std::string SystemText(const char* text) {
  if (!text) return std::string();
  const char* converted = dpgCharSetConvertOut(dpgLanguages.systemCharSet, text, nullptr);
  return converted ? converted : text;
}

// The component a child stands for: the one it instances, else itself.
const dvfAssembly* ComponentOf(const dvfAssembly* child) { return child->subAssembly ? child->subAssembly : child; }

// The index offered to emplace is the next free row. When the appearance is known already, emplace
// keeps the old entry and its row is returned, so rows follow the order of first use.
uint32_t AppearanceIndex(Writer* w, const dappAppearance* a) {
  auto [it, added] = w->appearanceIndex.emplace(a, uint32_t(w->appearances.size()));
  if (added) w->appearances.push_back(a);
  return it->second;
}

void WriteComponent(Writer* w, const dvfAssembly* node);

// A sheet of a drawing: its paper (with its own size for paper type 1),
// orientation and name.
dhnsRecord SheetRecord(const dvfDrawingSheet* sheet) {
  dhnsRecord r;
  r.id = DHNS_DRAWING_SHEET;
  // Paper type 0 leaves out type, unit and size together; orientation and name do not depend on
  // it.
  if (sheet->paperType) {
    SetNumber(&r, 0, sheet->paperType);
    if (sheet->paperType == 1) {
      SetNumber(&r, 1, sheet->paperUnit);
      const double size[2] = {sheet->paperSize[0], sheet->paperSize[1]};
      SetNumbers(&r, 2, size, 2);
    }
  }
  if (sheet->orientation) SetNumber(&r, 3, sheet->orientation);
  SetText(&r, 4, sheet->name);
  return r;
}

// Adds a child record per viewable that has a file. The slots after the file name depend on the
// kind: a thumbnail has its number in slot 1, all others have their name there and the number in
// slot 2.
void AddViewables(Writer* w, dhnsRecord* rec, const dvfAssembly* node) {
  static const uint16_t ids[10] = {0, DHNS_DRAWING_SOURCE, DHNS_DOCUMENT_SOURCE, DHNS_IMAGE_SOURCE,
                                   DHNS_DATA_SOURCE, DHNS_OLE_SOURCE, DHNS_ECAD_SOURCE,
                                   DHNS_ILLUSTRATION_SOURCE, DHNS_MODEL_THUMBNAIL, DHNS_ILLUSTRATION3D_SOURCE};
  // Without an outputHNView in the recipe this is off for versions 2 and 3, whose defaults are 900
  // and 910, and on for 4 and 5 (1010 and 1100).
  const bool details = w->hnView >= 911;
  for (const dvfViewable* v = node->viewables; v; v = v->next) {
    // The range test has to come before the lookup, as ids has entries for kinds 0 to 9 only.
    if (v->kind == 0 || v->kind > 9 || !v->fileText) continue;
    dhnsRecord r;
    r.id = ids[v->kind];
    SetText(&r, 0, SystemText(v->fileText).c_str());
    if (r.id == DHNS_MODEL_THUMBNAIL) {
      if (v->value1) SetNumber(&r, 1, uint16_t(v->value1));
    } else {
      SetText(&r, 1, v->name);
      if (v->value1) SetNumber(&r, 2, uint16_t(v->value1));
      if (r.id == DHNS_DRAWING_SOURCE && details) {
        if (dvfViewableGetFlag(v)) SetFlag(&r, 3);
        if (dvfViewableGetFlag2(v)) SetFlag(&r, 4);
        for (const dvfDrawingSheet* s = v->sheets; s; s = s->next) r.children.push_back(SheetRecord(s));
      }
      if (r.id == DHNS_ECAD_SOURCE && details) SetNumber(&r, 3, uint16_t(v->value2));
    }
    rec->children.push_back(std::move(r));
  }
}

// The Author State references of a component: a record each, except that
// version 2 lists the model and ads entries in the ".etb" file instead.
bool AddAuthorStates(Writer* w, dhnsRecord* rec, const dvfAssembly* node) {
  static const uint16_t stateIds[8] = {0, DHNS_MODEL_ALTERNATE_REP, DHNS_MODEL_SEQUENCE, DHNS_MODEL_VIEW_STATE,
                                       DHNS_MODEL_EXPLODE_STATE, DHNS_MODEL_ALTERNATE_REP,
                                       DHNS_MODEL_SECTION_CUT, DHNS_MODEL_SEQUENCE};
  for (const dvfAuthorState* s = node->authorStates; s; s = s->next) {
    // Entries with neither a file name nor a document are passed over before the kind is looked
    // at, so an empty entry without a kind is no error.
    if (!s->text[1] && !s->document) continue;
    if (s->byte == 0) {
      dpgError(11089, 1, "dvf Author State file type has not been set\n");
      return false;
    }
    // Kinds past the end of stateIds are left out without a message. Within it 1 and 5 share a
    // record id, as do 2 and 7.
    if (s->byte > 7) continue;
    const std::string file = SystemText(s->text[1] ? s->text[1] : "");
    std::string display;
    if (s->text[0]) {
      display = s->text[0];
    } else {
      // Without a display name the file name up to its last dot serves: "rep.a.hna" gives "rep.a".
      display = s->text[1] ? s->text[1] : "";
      const size_t dot = display.rfind('.');
      if (dot != std::string::npos) display.resize(dot);
    }
    // For a component Pump, kind 1 and file rep.hna without a display name, the line becomes
    // 0<@@>Pump<@@>model<@@><@@>rep<@@>rep.hna<@@>1. Kind 2 differs in the word ads and the
    // closing 5.
    if (w->version == 2 && (s->byte == 1 || s->byte == 2)) {
      w->etb += "0<@@>";
      w->etb += node->name && *node->name ? node->name : "root";
      w->etb += s->byte == 1 ? "<@@>model<@@><@@>" : "<@@>ads<@@><@@>";
      w->etb += display + "<@@>" + file;
      w->etb += s->byte == 1 ? "<@@>1\n" : "<@@>5\n";
      continue;
    }
    dhnsRecord r;
    r.id = stateIds[s->byte];
    SetText(&r, 0, display.c_str());
    SetText(&r, 1, file.c_str());
    if (s->value) SetNumber(&r, 2, uint16_t(s->value));
    rec->children.push_back(std::move(r));
  }
  return true;
}

void AddInstanceOverrides(Writer* w, dhnsRecord* rec, const dvfAssembly* node) {
  for (const dvfAppearanceOverride* o = node->overrides; o; o = o->next) {
    if (!o->appearance) continue;
    dhnsRecord r;
    r.id = DHNS_INSTANCE_APPEARANCE_OVERRIDE;
    SetNumber(&r, 0, AppearanceIndex(w, o->appearance));
    // The sense is turned round here: the slot is present when bit 0 of the flags is clear.
    if (!(o->flags & 1)) SetFlag(&r, 1);
    if (o->name && *o->name) SetText(&r, 2, o->name);
    if (o->count > 0) {
      SetNumber(&r, 3, o->count);
      r.fields[4].present = true;
      // A missing name still adds an empty entry, so that the list stays as long as the count in
      // slot 3.
      for (int32_t i = 0; i < o->count; ++i) r.fields[4].list.push_back(o->names[i] ? o->names[i] : "");
    }
    rec->children.push_back(std::move(r));
  }
}

// Adds the record that places a child in its parent. The child's component must have been
// registered before, since the instance refers to it by id; WriteComponent sees to that by
// handling the children first.
void AddInstance(Writer* w, dhnsRecord* rec, const dvfAssembly* child) {
  const dvfAssembly* component = ComponentOf(child);
  auto written = w->ids.find(component);
  if (written == w->ids.end()) return;  // a library without a file, reported
  dhnsRecord r;
  r.id = DHNS_INSTANCE;
  SetNumber(&r, 0, written->second);
  if (child->flagBytes[kRelationByte]) SetNumber(&r, 1, child->flagBytes[kRelationByte]);
  const double* m = child->matrix;
  // An instance without a placement of its own takes the one stored on the component it instances.
  if (IsIdentity(m) && child->subAssembly) m = child->subAssembly->matrix;
  // The translation sits in elements 12 to 14. It is left out when all three are zero, and the
  // rotation below when it is the identity.
  if (m[12] != 0 || m[13] != 0 || m[14] != 0) SetNumbers(&r, 2, m + 12, 3);
  // The upper 3 by 3 part of the matrix: elements 3, 7 and 11, the last of each row of four, are
  // dropped.
  const double rotation[9] = {m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]};
  static const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  if (std::memcmp(rotation, identity, sizeof identity) != 0) SetNumbers(&r, 3, rotation, 9);
  SetText(&r, 4, dvfAttributeListGetHnId(&child->attributes));
  // The instance name is written only where it differs from the component's name, which slot 0
  // already leads to.
  if (child->subAssembly && child->name && (!component->name || std::strcmp(child->name, component->name)))
    SetText(&r, 5, child->name);
  // Hiding adds up: a bit set on either the instance or its component hides the instance.
  const uint8_t hide = child->flagBytes[kHideByte] | (child->subAssembly ? child->subAssembly->flagBytes[kHideByte] : 0);
  if (hide & 1) SetFlag(&r, 6);
  if (hide & 2) SetFlag(&r, 7);
  if (child->appearance) {
    dhnsRecord o;
    o.id = DHNS_APPEARANCE_OVERRIDE;
    SetNumber(&o, 0, AppearanceIndex(w, child->appearance));
    if (child->inheritance & 1) SetFlag(&o, 1);
    if (child->inheritance & 2) SetFlag(&o, 2);
    r.children.push_back(std::move(o));
  }
  rec->children.push_back(std::move(r));
}

// Gives the node the next id. The id is taken from the size of order before the push, so it equals
// the index the node then gets in order and components.
void Register(Writer* w, const dvfAssembly* node, dhnsRecord rec) {
  w->ids.emplace(node, uint32_t(w->order.size()));
  w->order.push_back(node);
  w->components.push_back(std::move(rec));
}

// A template library without children of its own stands for a file kept
// apart: a URL with its map file, or an assembly file named relative to
// this one (with the library file's name, part and form when asked).
bool WriteProxy(Writer* w, const dvfAssembly* library) {
  const dvfSource* s = dvfAssemblyLibraryRecord(w->conversion, library);
  if (!s) {
    dpgWarning(1, "ED2 Writer: Got template library without a name\n");
    return false;
  }
  dhnsRecord rec;
  rec.id = DHNS_PROXY;
  SetText(&rec, 0, library->name);
  const std::string path = s->path ? s->path : "";
  // A source kept as given has its path written unchanged: it is neither made relative nor given
  // the .hns extension. The locator, or failing that the output name, goes to slot 3 when it
  // differs from the path.
  if (s->kind == DVF_SOURCE_AS_GIVEN) {
    SetText(&rec, 1, path.c_str());
    const char* second = s->locator ? s->locator : s->outputName;
    if (second && *second && path != second) SetText(&rec, 3, second);
  } else {
    std::string file;
    if (s->outputName) {
      const dvfSource* own = w->conversion->source;
      // The relative name is worked out from this conversion's own output name. When none can be
      // made, the library's output name is used in full. The returned string is owned here and
      // freed once copied into file.
      char* relative = dvfPathMakeRelative(own && own->outputName ? own->outputName : "", s->outputName);
      file = relative ? relative : s->outputName;
      free(relative);
    } else {
      // With no output name the library's file name is used, less its last extension:
      // "lib/bolt.prt" leads to "bolt.hns".
      file = dpgFileNameStripDirectory(path.c_str());
      const size_t dot = file.rfind('.');
      if (dot != std::string::npos) file.resize(dot);
    }
    if (!EndsWith(file, ".hns")) file += ".hns";
    SetText(&rec, 1, SystemText(file.c_str()).c_str());
    if (w->proxyMap && !path.empty()) {
      std::string info = SystemText(dpgFileNameStripDirectory(path.c_str()));
      const size_t dot = info.rfind('.');
      if (dot != std::string::npos) info.resize(dot);
      // For "lib/bolt.prt" with part M8 and form long the text is "bolt:Part:M8:Form:long"; an
      // empty part or form drops out together with its label.
      if (s->part && *s->part) info += std::string(":Part:") + s->part;
      if (s->form && *s->form) info += std::string(":Form:") + s->form;
      SetText(&rec, 4, info.c_str());
    }
  }
  w->proxies.insert(library);
  Register(w, library, std::move(rec));
  return true;
}

// Writes the components below the node, then the node itself, so that ids rise from the leaves and
// the root's is the highest. A component met again returns at once because its id exists.
void WriteComponent(Writer* w, const dvfAssembly* node) {
  if (w->failed || w->ids.count(node)) return;
  for (const dvfAssembly* c = node->firstChild; c; c = c->next) WriteComponent(w, ComponentOf(c));
  // A failure further down is seen here, before anything is built for this node, and so travels up
  // to dhnswDocument.
  if (w->failed) return;
  if (!node->name || !*node->name) {
    dpgError(11193, 1, "Cannot save nameless component\n");
    w->failed = true;
    return;
  }
  // Proxies end here. When WriteProxy finds no library record it has given its warning, and the
  // node goes on to be written as an ordinary component.
  if ((node->flags & kDvfAsmTemplate) && !node->firstChild && WriteProxy(w, node)) return;
  dhnsRecord rec;
  rec.id = DHNS_COMPONENT;
  SetText(&rec, 0, node->name);
  // Unit bytes below 3 are left out; the four slots are 2 to 5.
  for (int u = 0; u < 4; ++u)
    if (node->flagBytes[kUnitBytes + u] >= 3) SetNumber(&rec, 2 + u, node->flagBytes[kUnitBytes + u]);
  if (node->shapeName) {
    dhnsRecord s;
    s.id = DHNS_SHAPE_SOURCE;
    // A name left open for the shape writer takes the extension of the
    // shape files this conversion writes.
    std::string file = node->shapeName;
    // The four characters replaced include the dot, so shapeExtension has to bring its own.
    if (EndsWith(file, ".???")) file.replace(file.size() - 4, 4, w->conversion->shapeExtension);
    SetText(&s, 0, SystemText(file.c_str()).c_str());
    // The largest float in the first box value marks a box that was not filled in; no box is
    // written then.
    if (node->box[0] != 3.4028235e38f) {
      const double box[6] = {node->box[0], node->box[1], node->box[2], node->box[3], node->box[4], node->box[5]};
      SetNumbers(&s, 1, box, 6);
    }
    if (node->instanceNumber) SetNumber(&s, 2, node->instanceNumber);
    rec.children.push_back(std::move(s));
  }
  AddViewables(w, &rec, node);
  if (w->authorStates && !AddAuthorStates(w, &rec, node)) {
    w->failed = true;
    return;
  }
  // Views belong to the conversion as a whole and are hung on the root's record only.
  if (node == w->conversion->root)
    for (const dvfView* v = w->conversion->views; v; v = v->next) {
      if (!v->name) continue;
      dhnsRecord r;
      r.id = DHNS_VIEW;
      SetText(&r, 0, v->name);
      double q[4];
      dmdMatrixDecompose(v->matrix, nullptr, q, nullptr);
      // The four numbers 0, 0, 0, 1 mean no turn, and such a view is written with its name alone.
      if (q[0] != 0 || q[1] != 0 || q[2] != 0 || q[3] != 1) SetNumbers(&r, 1, q, 4);
      rec.children.push_back(std::move(r));
    }
  if (w->version >= 5) AddInstanceOverrides(w, &rec, node);
  // Every child's component has been through WriteComponent by now, so its id can be looked up.
  for (const dvfAssembly* c = node->firstChild; c; c = c->next) AddInstance(w, &rec, c);
  Register(w, node, std::move(rec));
}

// ---- properties ---------------------------------------------------------------------

dhnsRecord PropertyRecord(const Writer& w, const char* name, const std::string& value, bool marked) {
  dhnsRecord p;
  p.id = DHNS_PROPERTY;
  SetText(&p, 0, name);
  SetText(&p, 1, value.c_str());
  // The mark needs writer version 4 or 5; for 2 and 3 the property is written without it.
  if (marked && w.version >= 4) p.flags = 0x20;
  return p;
}

// The properties of an attribute list: the last value of each attribute
// with a name (the model's own, starting with '!', stay in the model).
void AttributeProperties(const Writer& w, const dvfAttributeList& list, std::vector<dhnsRecord>* out) {
  for (int i = 0; i < list.count; ++i) {
    const dvfAttribute* a = list.entries[i];
    const char* name = a->symbol ? a->symbol->name : nullptr;
    // The test for a count of 0 also guards the index count - 1 below.
    if (!name || !*name || a->count == 0 || name[0] == '!') continue;
    const char* value = a->values[a->count - 1];
    out->push_back(PropertyRecord(w, name, value ? value : "", (a->flags & kMarkedAttribute) != 0));
  }
}

// What the file records of where a component comes from: the converting
// program at the root, the file a component was read from.
void OriginProperties(const Writer& w, const dvfAssembly* node, std::vector<dhnsRecord>* out) {
  // An Adapter_name attribute on the root suppresses all three adapter properties, not just the
  // name.
  if (node == w.conversion->root && !dvfAttributeListFindByName(&node->attributes, "Adapter_name")) {
    out->push_back(PropertyRecord(w, "Adapter_name", SystemText(dpgProgramName()), false));
    out->push_back(PropertyRecord(w, "Adapter_version", SystemText(dvconGetVersionText()), false));
    out->push_back(PropertyRecord(w, "Adapter_platform", "i486_nt", false));
  }
  const dvfSource& s = node->source;
  // Part and form hang on the file name: without a path, or with a Source_file_name attribute
  // present, they are not written either.
  if (s.path && *s.path && !dvfAttributeListFindByName(&node->attributes, "Source_file_name")) {
    out->push_back(PropertyRecord(w, "Source_file_name", SystemText(dpgFileNameStripDirectory(s.path)), false));
    if (s.part && *s.part) out->push_back(PropertyRecord(w, "Source_part_name", SystemText(s.part), false));
    if (s.form && *s.form) out->push_back(PropertyRecord(w, "Source_form_name", SystemText(s.form), false));
  }
}

// With attribute groups switched off every set answers "" and so lands in the default section, as
// does a set without a text.
std::string GroupOf(const Writer& w, const dvfPropertySet* set) {
  return w.groups && set->text ? set->text : "";
}

// A node's properties in the section of `group` ("" the default section):
// its own attributes (and, for a component, its origin) in the default
// section, each attribute group in its group's.
void NodeProperties(const Writer& w, const dvfAssembly* node, const std::string& group, bool component,
                    std::vector<dhnsRecord>* out) {
  if (group.empty()) {
    AttributeProperties(w, node->attributes, out);
    if (component) OriginProperties(w, node, out);
  }
  for (const dvfPropertySet* s = node->propertySets; s; s = s->next)
    if (GroupOf(w, s) == group) AttributeProperties(w, s->properties, out);
}

// Builds one section by walking the components in id order. References store the distance from the
// one before, and a distance of 1 is left out: ids 0, 3 and 4 are written as nothing, 3, nothing.
// Starting at -1 lets id 0 count as distance 1.
dhnsRecord PropertiesSection(const Writer& w, const std::string& group) {
  dhnsRecord section;
  section.id = DHNS_SECTION_PROPERTIES;
  long previous = -1;
  for (size_t id = 0; id < w.order.size(); ++id) {
    const dvfAssembly* node = w.order[id];
    if (w.proxies.count(node)) continue;
    dhnsRecord ref;
    ref.id = DHNS_PROPERTY_COMPONENT_REF;
    NodeProperties(w, node, group, true, &ref.children);
    // An instance of another component has properties of its own; a child
    // that is its own component has them with its component record.
    long position = -1, i = 0;
    // The position counts all children, including those that are their own component and those
    // without properties, so it is the child's place in the parent. If only the third child has
    // properties, 2 - (-1) gives 3.
    for (const dvfAssembly* c = node->firstChild; c; c = c->next, ++i) {
      if (!c->subAssembly) continue;
      dhnsRecord inst;
      inst.id = DHNS_PROPERTY_INSTANCE_REF;
      // Passing false keeps the origin properties off instances; they belong to the component.
      NodeProperties(w, c, group, false, &inst.children);
      if (inst.children.empty()) continue;
      if (i - position != 1) SetNumber(&inst, 0, double(i - position));
      position = i;
      ref.children.push_back(std::move(inst));
    }
    // A component left out must not move previous, or the next distance would be measured from a
    // reference the file does not hold.
    if (ref.children.empty()) continue;
    if (long(id) - previous != 1) SetNumber(&ref, 0, double(long(id) - previous));
    previous = long(id);
    section.children.push_back(std::move(ref));
  }
  return section;
}

}  // namespace

bool dhnswDocument(const dvfFile* conversion, int version, dhnsDocument* doc, std::string* etb) {
  Writer w;
  w.conversion = conversion;
  w.version = version;
  dregNode* adapter = conversion->recipe ? conversion->recipe->adapter : nullptr;
  w.groups = drcpNodeGetInt(adapter, "useAttributeGroups", 1) != 0;
  // Without the key, the least outputHNView that selects this version.
  static const int kLeastView[6] = {0, 0, 900, 910, 1010, 1100};
  // A version outside 2 to 5 takes the entry for 5, which keeps the index inside the table.
  w.hnView = drcpNodeGetInt(adapter, "outputHNView", kLeastView[version >= 2 && version <= 5 ? version : 5]);
  w.proxyMap = drcpNodeGetInt(adapter, "proxyMap", 0) != 0;
  w.authorStates = (conversion->outputFlags & kDvfOutputAuthorState) != 0;
  doc->version = version <= 3 ? 202 : 301;
  // The outputs are emptied before the first return, so after a failure the caller holds no
  // sections and no list text.
  doc->sections.clear();
  doc->names.clear();
  if (etb) etb->clear();
  if (!conversion->root) return false;
  // Components are written once each, but depth first: only the nesting
  // is bounded.
  dvfInstanceBudget budget = *dvfInstanceBudgetGet();
  budget.instances = INT64_MAX - 1;
  dvfInstanceCount count;
  // This must come before WriteComponent, which recurses without a depth check of its own and
  // notes a component only after its children, so its ids would not stop a tree nested in itself.
  if (dvfInstancesCount(conversion->root, budget, &count) != 0) return false;
  WriteComponent(&w, conversion->root);
  if (w.failed) return false;
  dhnsRecord structure;
  structure.id = DHNS_SECTION_STRUCTURE;
  // The rows are known only now, since AppearanceIndex hands them out while the components are
  // written.
  if (!w.appearances.empty()) {
    dhnsRecord table;
    table.id = DHNS_APPEARANCE_TABLE;
    for (const dappAppearance* a : w.appearances) {
      dhnsRecord r;
      r.id = DHNS_APPEARANCE;
      uint32_t flags;
      float values[17];
      dhnwAppearanceFields(a->material, &flags, values);
      // Numbers per field, in the bit order of the flags; they add up to the 17 of values. The
      // values are packed without gaps, so n runs on across fields: with flags 33 slot 0 takes
      // values 0 to 2 and slot 5 takes value 3.
      static const int counts[6] = {3, 3, 3, 3, 4, 1};
      int n = 0;
      for (int i = 0; i < 6; ++i) {
        if (!(flags & (1u << i))) continue;
        double v[4];
        for (int k = 0; k < counts[i]; ++k) v[k] = values[n++];
        SetNumbers(&r, i, v, counts[i]);
      }
      table.children.push_back(std::move(r));
    }
    structure.children.push_back(std::move(table));
  }
  // The records are moved out here; the sections below work from order and the nodes instead.
  for (dhnsRecord& c : w.components) structure.children.push_back(std::move(c));
  doc->sections.push_back(std::move(structure));
  // The names run parallel to the sections, so each section pushed needs its name pushed too.
  doc->names.push_back("");
  // The default section, then one per attribute group, in the order found.
  std::vector<std::string> groups(1, "");
  for (const dvfAssembly* node : w.order) {
    if (w.proxies.count(node)) continue;
    // Looks at the same nodes PropertiesSection will read, the component and its instances, so
    // that no group is missed.
    std::vector<const dvfAssembly*> nodes(1, node);
    for (const dvfAssembly* c = node->firstChild; c; c = c->next)
      if (c->subAssembly) nodes.push_back(c);
    for (const dvfAssembly* n : nodes)
      for (const dvfPropertySet* s = n->propertySets; s; s = s->next) {
        const std::string g = GroupOf(w, s);
        if (std::find(groups.begin(), groups.end(), g) == groups.end()) groups.push_back(g);
      }
  }
  for (const std::string& group : groups) {
    dhnsRecord section = PropertiesSection(w, group);
    // A section without references is dropped along with its name; this holds for the default
    // section as well.
    if (section.children.empty()) continue;
    doc->sections.push_back(std::move(section));
    doc->names.push_back(group);
  }
  if (etb) *etb = w.etb;
  return true;
}

// Both the records and the bytes are complete before anything is saved, so a failure in building
// them leaves the output untouched.
int dhnswFileWrite(const dvfFile* conversion, const char* path, int version, bool ascii) {
  dhnsDocument doc;
  std::string etb;
  if (!dhnswDocument(conversion, version, &doc, &etb)) return 0;
  dhnBytes bytes;
  if (ascii) {
    const std::string text = dhnsAsciiBuild(doc);
    bytes.assign(text.begin(), text.end());
  } else if (!dhnsBinaryBuild(doc, &bytes)) {
    return 0;
  }
  if (dvfOutputSave(conversion, path, bytes.data(), bytes.size()) != 0) {
    dpgError(11163, 1, "Failed to open [%s] for writing\n", path);
    return 0;
  }
  if (!etb.empty()) {
    std::string list = path;
    const size_t dot = list.rfind('.');
    // Only a dot in the last part of the path starts an extension: "out/asm.hns" gives
    // "out/asm.etb", while "out.d/asm" keeps its dot and gives "out.d/asm.etb".
    if (dot != std::string::npos && list.find('/', dot) == std::string::npos) list.resize(dot);
    list += ".etb";
    // The assembly file has been saved by this point, yet a list that cannot be saved still makes
    // the whole call fail.
    if (dvfOutputSave(conversion, list.c_str(), etb.data(), etb.size()) != 0) {
      dpgError(11090, 1, "Failed to open [%s] for writing\n", list.c_str());
      return 0;
    }
  }
  return 1;
}
