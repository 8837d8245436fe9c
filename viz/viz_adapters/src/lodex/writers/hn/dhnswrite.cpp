// dhnswrite.cpp: the HNS assembly writer (see dhnswrite.h).
#include "viz/viz_adapters/src/lodex/writers/hn/dhnswrite.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <unordered_map>

#include "viz/viz_adapters/src/lodex/conversion/dvfoutfile.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgstrings.h"
#include "viz/viz_adapters/src/lodex/libdgl/dmdmatrix.h"
#include "viz/viz_adapters/src/lodex/libdhn/dhntag.h"
#include "viz/viz_adapters/src/lodex/libdvf/dappfile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfattr.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/writers/hn/dhnwappearance.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfinstances.h"

namespace {

enum { kUnitBytes = 0, kRelationByte = 4, kHideByte = 5 };

struct Writer {
  const dvfFile* conversion;
  std::unordered_map<const dvfAssembly*, uint32_t> ids;  // components written
  std::vector<const dvfAssembly*> order;                 // by id
  std::unordered_map<const dappAppearance*, uint32_t> appearanceIndex;
  std::vector<const dappAppearance*> appearances;
  std::vector<dhnsRecord> components;
  bool failed = false;
};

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

bool IsIdentity(const double m[16]) {
  static const double id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  return std::memcmp(m, id, sizeof id) == 0;
}

// The component a child stands for: the one it instances, else itself.
const dvfAssembly* ComponentOf(const dvfAssembly* child) { return child->subAssembly ? child->subAssembly : child; }

void WriteComponent(Writer* w, const dvfAssembly* node);

void AddViewables(dhnsRecord* rec, const dvfAssembly* node) {
  static const uint16_t ids[10] = {0, DHNS_DRAWING_SOURCE, DHNS_DOCUMENT_SOURCE, DHNS_IMAGE_SOURCE,
                                   DHNS_DATA_SOURCE, DHNS_OLE_SOURCE, DHNS_ECAD_SOURCE,
                                   DHNS_ILLUSTRATION_SOURCE, DHNS_MODEL_THUMBNAIL, DHNS_ILLUSTRATION3D_SOURCE};
  for (const dvfViewable* v = node->viewables; v; v = v->next) {
    if (v->kind == 0 || v->kind > 9 || !v->fileText) continue;
    dhnsRecord r;
    r.id = ids[v->kind];
    SetText(&r, 0, v->fileText);
    if (r.id == DHNS_MODEL_THUMBNAIL) {
      if (v->value1) SetNumber(&r, 1, uint16_t(v->value1));
    } else {
      SetText(&r, 1, v->name);
      if (v->value1) SetNumber(&r, 2, uint16_t(v->value1));
      if (r.id == DHNS_DRAWING_SOURCE && dvfViewableGetFlag(v)) r.flags |= 4;
      if (r.id == DHNS_ECAD_SOURCE && v->value2) SetNumber(&r, 3, v->value2);
    }
    rec->children.push_back(std::move(r));
  }
  static const uint16_t stateIds[8] = {0, DHNS_MODEL_ALTERNATE_REP, DHNS_MODEL_SEQUENCE, DHNS_MODEL_VIEW_STATE,
                                       DHNS_MODEL_EXPLODE_STATE, DHNS_MODEL_ALTERNATE_REP,
                                       DHNS_MODEL_SECTION_CUT, DHNS_MODEL_SEQUENCE};
  for (const dvfAuthorState* s = node->authorStates; s; s = s->next) {
    if (s->byte == 0 || s->byte > 7 || !s->text[1]) continue;
    dhnsRecord r;
    r.id = stateIds[s->byte];
    SetText(&r, 0, s->text[0] ? s->text[0] : "");
    SetText(&r, 1, s->text[1]);
    if (s->value) SetNumber(&r, 2, uint16_t(s->value));
    rec->children.push_back(std::move(r));
  }
}

void AddInstance(Writer* w, dhnsRecord* rec, const dvfAssembly* child) {
  const dvfAssembly* component = ComponentOf(child);
  dhnsRecord r;
  r.id = DHNS_INSTANCE;
  SetNumber(&r, 0, w->ids[component]);
  if (child->flagBytes[kRelationByte]) SetNumber(&r, 1, child->flagBytes[kRelationByte]);
  const double* m = child->matrix;
  if (IsIdentity(m) && child->subAssembly) m = child->subAssembly->matrix;
  if (m[12] != 0 || m[13] != 0 || m[14] != 0) SetNumbers(&r, 2, m + 12, 3);
  const double rotation[9] = {m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]};
  static const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  if (std::memcmp(rotation, identity, sizeof identity) != 0) SetNumbers(&r, 3, rotation, 9);
  SetText(&r, 4, dvfAttributeListGetHnId(&child->attributes));
  if (child->subAssembly && child->name && (!component->name || std::strcmp(child->name, component->name)))
    SetText(&r, 5, child->name);
  const uint8_t hide = child->flagBytes[kHideByte] | (child->subAssembly ? child->subAssembly->flagBytes[kHideByte] : 0);
  if (hide & 1) r.fields[6].present = true;
  if (hide & 2) r.fields[7].present = true;
  if (child->appearance) {
    auto [it, added] = w->appearanceIndex.emplace(child->appearance, uint32_t(w->appearances.size()));
    if (added) w->appearances.push_back(child->appearance);
    dhnsRecord o;
    o.id = DHNS_APPEARANCE_OVERRIDE;
    SetNumber(&o, 0, it->second);
    if (child->inheritance & 1) o.fields[1].present = true;
    if (child->inheritance & 2) o.fields[2].present = true;
    r.children.push_back(std::move(o));
  }
  rec->children.push_back(std::move(r));
}

void WriteComponent(Writer* w, const dvfAssembly* node) {
  if (w->failed || w->ids.count(node)) return;
  for (const dvfAssembly* c = node->firstChild; c; c = c->next) WriteComponent(w, ComponentOf(c));
  if (!node->name || !*node->name) {
    dpgError(11193, 1, "Cannot save nameless component\n");
    w->failed = true;
    return;
  }
  dhnsRecord rec;
  rec.id = DHNS_COMPONENT;
  SetText(&rec, 0, node->name);
  for (int u = 0; u < 4; ++u)
    if (node->flagBytes[kUnitBytes + u] >= 3) SetNumber(&rec, 2 + u, node->flagBytes[kUnitBytes + u]);
  if (node->shapeName) {
    dhnsRecord s;
    s.id = DHNS_SHAPE_SOURCE;
    SetText(&s, 0, node->shapeName);
    if (node->box[0] != 3.4028235e38f) {
      const double box[6] = {node->box[0], node->box[1], node->box[2], node->box[3], node->box[4], node->box[5]};
      SetNumbers(&s, 1, box, 6);
    }
    if (node->instanceNumber) SetNumber(&s, 2, node->instanceNumber);
    rec.children.push_back(std::move(s));
  }
  AddViewables(&rec, node);
  if (node == w->conversion->root)
    for (const dvfView* v = w->conversion->views; v; v = v->next) {
      if (!v->name) continue;
      dhnsRecord r;
      r.id = DHNS_VIEW;
      SetText(&r, 0, v->name);
      double q[4];
      dmdMatrixDecompose(v->matrix, nullptr, q, nullptr);
      if (q[0] != 0 || q[1] != 0 || q[2] != 0 || q[3] != 1) SetNumbers(&r, 1, q, 4);
      rec.children.push_back(std::move(r));
    }
  for (const dvfAssembly* c = node->firstChild; c; c = c->next) AddInstance(w, &rec, c);
  w->ids.emplace(node, uint32_t(w->order.size()));
  w->order.push_back(node);
  w->components.push_back(std::move(rec));
}

dhnsRecord PropertyRecord(const char* name, const char* value, bool marked) {
  dhnsRecord p;
  p.id = DHNS_PROPERTY;
  SetText(&p, 0, name);
  SetText(&p, 1, value ? value : "");
  if (marked) p.flags = 0x20;
  return p;
}

// The properties of a node from an attribute list (the last value of each).
void AttributeProperties(const dvfAttributeList& list, std::vector<dhnsRecord>* out) {
  for (int i = 0; i < list.count; ++i) {
    const dvfAttribute* a = list.entries[i];
    const char* name = a->symbol ? a->symbol->name : nullptr;
    if (!name || !*name || a->count == 0 || name[0] == '!') continue;
    out->push_back(PropertyRecord(name, a->values[a->count - 1], (a->flags & 0x100) != 0));
  }
}

void SetProperties(const dvfAssembly* node, const std::string& set, std::vector<dhnsRecord>* out) {
  if (set.empty()) {
    AttributeProperties(node->attributes, out);
    return;
  }
  for (const dvfPropertySet* s = node->propertySets; s; s = s->next)
    if (s->text && set == s->text) AttributeProperties(s->properties, out);
}

dhnsRecord PropertiesSection(const Writer& w, const std::string& set) {
  dhnsRecord section;
  section.id = DHNS_SECTION_PROPERTIES;
  long previous = -1;
  for (size_t id = 0; id < w.order.size(); ++id) {
    const dvfAssembly* node = w.order[id];
    dhnsRecord ref;
    ref.id = DHNS_PROPERTY_COMPONENT_REF;
    SetProperties(node, set, &ref.children);
    long position = -1, i = 0;
    for (const dvfAssembly* c = node->firstChild; c; c = c->next, ++i) {
      dhnsRecord inst;
      inst.id = DHNS_PROPERTY_INSTANCE_REF;
      SetProperties(c, set, &inst.children);
      if (inst.children.empty()) continue;
      if (i - position != 1) SetNumber(&inst, 0, double(i - position));
      position = i;
      ref.children.push_back(std::move(inst));
    }
    if (ref.children.empty()) continue;
    if (long(id) - previous != 1) SetNumber(&ref, 0, double(long(id) - previous));
    previous = long(id);
    section.children.push_back(std::move(ref));
  }
  return section;
}

}  // namespace

bool dhnswDocument(const dvfFile* conversion, int version, dhnsDocument* doc) {
  Writer w;
  w.conversion = conversion;
  doc->version = version;
  doc->sections.clear();
  doc->names.clear();
  if (!conversion->root) return false;
  // Components are written once each, but depth first: only the nesting
  // is bounded.
  dvfInstanceBudget budget = *dvfInstanceBudgetGet();
  budget.instances = INT64_MAX - 1;
  dvfInstanceCount count;
  if (dvfInstancesCount(conversion->root, budget, &count) != 0) return false;
  WriteComponent(&w, conversion->root);
  if (w.failed) return false;
  dhnsRecord structure;
  structure.id = DHNS_SECTION_STRUCTURE;
  if (!w.appearances.empty()) {
    dhnsRecord table;
    table.id = DHNS_APPEARANCE_TABLE;
    for (const dappAppearance* a : w.appearances) {
      dhnsRecord r;
      r.id = DHNS_APPEARANCE;
      uint32_t flags;
      float values[17];
      dhnwAppearanceFields(a->material, &flags, values);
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
  for (dhnsRecord& c : w.components) structure.children.push_back(std::move(c));
  doc->sections.push_back(std::move(structure));
  doc->names.push_back("");
  // The default section, then one per property set name, in order found.
  std::vector<std::string> sets(1, "");
  for (const dvfAssembly* node : w.order) {
    std::vector<const dvfAssembly*> nodes(1, node);
    for (const dvfAssembly* c = node->firstChild; c; c = c->next) nodes.push_back(c);
    for (const dvfAssembly* n : nodes)
      for (const dvfPropertySet* s = n->propertySets; s; s = s->next)
        if (s->text && *s->text && std::find(sets.begin(), sets.end(), s->text) == sets.end()) sets.push_back(s->text);
  }
  for (const std::string& set : sets) {
    dhnsRecord section = PropertiesSection(w, set);
    if (section.children.empty()) continue;
    doc->sections.push_back(std::move(section));
    doc->names.push_back(set);
  }
  return true;
}

int dhnswFileWrite(const dvfFile* conversion, const char* path, int version, bool ascii) {
  dhnsDocument doc;
  if (!dhnswDocument(conversion, version, &doc)) return 0;
  dhnBytes bytes;
  if (ascii) {
    const std::string text = dhnsAsciiBuild(doc);
    bytes.assign(text.begin(), text.end());
  } else if (!dhnsBinaryBuild(doc, &bytes)) {
    return 0;
  }
  return dvfOutputSave(conversion, path, bytes.data(), bytes.size()) == 0 ? 1 : 0;
}
