// dhnsread.cpp: the HNS assembly readers (see dhnsread.h).
#include "viz/viz_adapters/src/lodex/readers/hn/dhnsread.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "viz/viz_adapters/src/lodex/conversion/dvfsources.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfwrite.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgcharset.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgstrings.h"
#include "viz/viz_adapters/src/lodex/libdgl/dmdquaternion.h"
#include "viz/viz_adapters/src/lodex/libdhn/dhnsrecord.h"
#include "viz/viz_adapters/src/lodex/libdhn/dhntag.h"
#include "viz/viz_adapters/src/lodex/libdvf/dappfile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfattr.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfdetect.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/readers/hn/dhnappearance.h"

namespace {

// Slots of the readers' own bytes of a node (dvfAssembly::flagBytes).
enum { kUnitBytes = 0, kRelationByte = 4, kHideByte = 5 };

// State of one build. `components` lists components and proxies in record order, and instances and
// property references address it by position; `appearances` is indexed the same way. `holder` is
// the parent of the plain components, while proxy nodes are added to the conversion directly.
struct Builder {
  dvfFile* conversion;
  dvfAssembly* root;
  int flags;
  bool ascii;
  dvfAssembly* holder = nullptr;
  std::vector<dvfAssembly*> components;
  std::vector<dappAppearance*> appearances;
};

// What a slot holds depends on the kind of record, so each reader below has its own numbering of
// the fields.
const std::string& Text(const dhnsRecord& r, int slot) { return r.fields[slot].text; }
bool Has(const dhnsRecord& r, int slot) { return r.fields[slot].present; }
// A field without numbers reads as 0, so an absent code and a code of 0 look alike; where that
// matters, the callers ask Has first.
double Number(const dhnsRecord& r, int slot) {
  return r.fields[slot].numbers.empty() ? 0.0 : r.fields[slot].numbers[0];
}
// A count or code as an unsigned value (texts of the ascii form can hold any
// number): negative ones are 0, larger ones the largest; narrower fields
// keep the low bits of it.
uint32_t Unsigned(const dhnsRecord& r, int slot) {
  // Converting a double outside the range of the target type is undefined in C++, hence the clamp
  // before the cast. A fraction is cut off, 3.7 giving 3, and a NaN fails the first comparison and
  // gives 0.
  const double v = Number(r, slot);
  return v > 0 ? (v < 4294967295.0 ? uint32_t(v) : 0xFFFFFFFFu) : 0;
}

const char* Name(const dvfAssembly* a) { return a && a->name ? a->name : "<NO NAME>"; }

bool Appearance(Builder* b, const dhnsRecord& r) {
  // Slots 0 to 5 follow the order of the appearance flags, so slot i sets bit i: base colour and
  // opacity alone give 1 + 32 = 33. Numbers beyond the fourth are dropped, as each row has four
  // places.
  float v[6][4] = {};
  for (int i = 0; i < 6; ++i)
    for (size_t k = 0; k < r.fields[i].numbers.size() && k < 4; ++k) v[i][k] = float(r.fields[i].numbers[k]);
  uint32_t flags = 0;
  for (int i = 0; i < 6; ++i)
    if (Has(r, i)) flags |= 1u << i;
  b->appearances.push_back(dhnAppearanceMake(b->conversion, flags, v[0], v[1], v[2], v[3], v[4], v[5][0]));
  return true;
}

// Where a record stands, as the messages say it: a line of the text form, a
// byte offset of the binary one.
const char* At(const Builder* b) { return b->ascii ? "on line" : "at point"; }

bool Instance(Builder* b, dvfAssembly* component, const dhnsRecord& r) {
  // A missing index becomes the table size, which is out of range by definition, so it ends in the
  // same error as a wrong one. Only components registered earlier can be instanced.
  const uint32_t index = Has(r, 0) ? Unsigned(r, 0) : uint32_t(b->components.size());
  if (index >= b->components.size()) {
    dpgError(b->ascii ? 11215 : 11182, 1, "Failed to locate component %d, instanced %s %d by component %s\n",
             int(index), At(b), int(r.at), Name(component));
    return false;
  }
  dvfAssembly* node = dvfAssemblyCreate();
  // Until both calls succeed the node belongs to no parent, so it is freed here. Later failures
  // leave it in place, because by then the component owns it.
  if (dvfAssemblySetAssemblyInstance(node, b->components[size_t(index)]) != 0 ||
      dvfAssemblyAddChild(component, node) != 0) {
    dvfAssemblyFree(node);
    return false;
  }
  node->flagBytes[kRelationByte] = uint8_t(Unsigned(r, 1));
  if (Has(r, 2) || Has(r, 3)) {
    // The matrix starts as the identity, with the translation in elements 12 to 14: a translation
    // of (5, 0, 0) alone changes only m[12]. The nine rotation numbers fill the upper 3 by 3 part,
    // number 3 going to m[4]. A field that is present must hold all its numbers, since their count
    // is not tested here.
    double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (Has(r, 3))
      for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) m[row * 4 + col] = r.fields[3].numbers[size_t(row * 3 + col)];
    if (Has(r, 2))
      for (int k = 0; k < 3; ++k) m[12 + k] = r.fields[2].numbers[size_t(k)];
    dvfAssemblySetMatrix(b->conversion, node, m);
  }
  if (Has(r, 4)) dvfAttributeListSetHnId(&node->attributes, Text(r, 4).c_str());
  if (Has(r, 5)) dvfAssemblySetName(node, Text(r, 5).c_str());
  // Bit 1 comes from field 6 and bit 2 from field 7, so both together give 3.
  node->flagBytes[kHideByte] = uint8_t((Has(r, 6) ? 1 : 0) | (Has(r, 7) ? 2 : 0));
  for (const dhnsRecord& sub : r.children) {
    if (sub.id != DHNS_APPEARANCE_OVERRIDE) {
      dpgWarning(1, "Unknown or unexpected sub tag %d in component instance - skipping\n", sub.id);
      continue;
    }
    const uint32_t a = Unsigned(sub, 0);
    if (a >= b->appearances.size()) {
      dpgError(b->ascii ? 11216 : 11208, 1, "Failed to locate appearance %d, used %s %d by component instance %s\n",
               int(a), At(b), int(sub.at), Name(node));
      return false;
    }
    // A node has one appearance, so the last of several overrides decides both it and the
    // inheritance bits.
    node->appearance = b->appearances[size_t(a)];
    node->inheritance = uint8_t((Has(sub, 1) ? 1 : 0) | (Has(sub, 2) ? 2 : 0));
  }
  return true;
}

// An index too large for 16 bits becomes 0 with a warning and is not cut to its low bits, which
// could name some other entry.
uint16_t Index16(uint32_t index, const char* what) {
  if (index > 65535) {
    dpgWarning(1, "%s index out of range (%u)\n", what, index);
    return 0;
  }
  return uint16_t(index);
}

// A component takes the next place in the table; only the views read
// after the last one (the top-level component's) are kept.
void Register(Builder* b, dvfAssembly* node) {
  // Each view is unlinked before it is freed, so the list head moves on and never points at freed
  // memory.
  while (b->conversion->views) {
    dvfView* v = b->conversion->views;
    dvfViewUnlink(v);
    dvfViewFree(v);
  }
  b->components.push_back(node);
}

bool EndsWith(const std::string& text, const char* tail) {
  const size_t n = std::strlen(tail);
  // The size test comes first because `text.size() - n` is unsigned and would wrap for a text
  // shorter than the tail. The comparison respects case.
  return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

// A component kept in another file: a node that refers to the file (kind 5,
// or 4 for a reader that converts references as linked files), or to a URL
// or map file (kind 6). One node serves every proxy of one file.
bool Proxy(Builder* b, const dhnsRecord& r) {
  const int number = int(b->components.size());
  const std::string& name = Text(r, 0);
  std::string file = Text(r, 1);
  if (name.empty() || file.empty()) {
    if (b->ascii)
      dpgError(11213, 1, "Component_proxy %d does not have a name or file_name - line %d\n", number + 1, int(r.at));
    else if (name.empty())
      dpgError(1, 1, "Component %d proxy does not have a name at point %d\n", number, int(r.at));
    else
      dpgError(1, 1, "Component %d proxy [%s] does not have a file name at point %d\n", number, name.c_str(),
               int(r.at));
    return false;
  }
  // A text shorter than the prefix simply compares unequal, so no length test is needed.
  const bool url = file.compare(0, 7, "http://") == 0 || file.compare(0, 8, "https://") == 0;
  int kind = kDvfSourceAssemblyFile;
  // A local file gets the extension when it lacks it, "gear" becoming "gear.hns", and its name is
  // converted to the system's character set; if the conversion gives nothing, the unconverted name
  // is used. URLs and records with field 3 keep the text as it stands.
  if (!url && !Has(r, 3)) {
    if (!EndsWith(file, ".hns")) file += ".hns";
    const char* local = dpgCharSetConvert(dpgLanguages.systemCharSet, DPG_CS_UTF8, file.c_str(), nullptr);
    file = local ? local : file;
    if (b->flags & kDhnsReferenceKind4) kind = DVF_SOURCE_LINKED;
  } else {
    kind = DVF_SOURCE_AS_GIVEN;
    if (b->flags & kDhnsReferenceKind4) dpgWarning(2, "Loading of URL component_proxy not supported\n");
  }
  // The conversion's record of the file locates it (beside the source, in
  // the recipe's search folders) and may find it missing (kind 5 then).
  std::string path = file;
  if (b->conversion->source) {
    const dvfSource* s = dvfFileGetCreateSource(b->conversion, kind, file.c_str(), nullptr, nullptr, nullptr,
                                                kind == DVF_SOURCE_AS_GIVEN && Has(r, 3) ? Text(r, 3).c_str()
                                                                                         : nullptr);
    // The source record may change both kind and path, so the search and the new node below must
    // use its values and not the ones worked out above.
    kind = s->kind;
    if (s->path) path = s->path;
  }
  dvfAssembly* node = nullptr;
  // A node is shared only when both kind and path agree. It keeps the name given by the first
  // proxy that made it.
  for (dvfAssembly* a = b->conversion->assemblies; a && !node; a = a->next)
    if (a->source.kind == kind && a->source.path && path == a->source.path) node = a;
  if (!node) {
    node = dvfAssemblyCreate();
    dvfAssemblySetName(node, name.c_str());
    dvfAssemblySetSource(node, kind, path.c_str());
    dvfFileAddAssembly(b->conversion, node);
  }
  // Registered even when the node is shared: each record takes a place in the table, or the
  // indices of later components would shift.
  Register(b, node);
  return true;
}

// An appearance of the component for the instance at a path below it,
// recursive unless said otherwise, or for some of its faces.
bool InstanceOverride(Builder* b, dvfAssembly* component, const dhnsRecord& r) {
  const uint32_t a = Unsigned(r, 0);
  if (a >= b->appearances.size()) {
    dpgError(b->ascii ? 11216 : 11208, 1, "Failed to locate appearance %d, used %s %d by %s %s\n", int(a), At(b),
             int(r.at), b->ascii ? "component" : "component instance", Name(component));
    return false;
  }
  dvfAppearanceOverride* o = dvfAssemblyGetCreateAppearanceOverride(
      component, b->appearances[size_t(a)], Has(r, 1) ? 1 : 0, Text(r, 2).c_str(), nullptr);
  // The override may be one that already existed, in which case these faces join the names it has.
  for (const std::string& face : r.fields[4].list) dvfAppearanceOverrideAddName(o, face.c_str());
  return true;
}

bool Component(Builder* b, const dhnsRecord& r) {
  if (Text(r, 0).empty()) {
    // The binary form treats a missing name as fatal. The text form reports it and goes on with an
    // unnamed node.
    if (!b->ascii) {
      dpgError(1, 1, "Component %d does not have a name at point %d\n", int(b->components.size()), int(r.at));
      return false;
    }
    dpgError(11213, 1, "Component %d does not have a name - line %d\n", int(b->components.size()), int(r.at));
  }
  dvfAssembly* node = dvfAssemblyCreate();
  if (!Text(r, 0).empty()) dvfAssemblySetName(node, Text(r, 0).c_str());
  // Fields 2 to 5 go to the first four flag bytes. A value that does not fit a byte becomes 0, so
  // 300 gives 0 and not its low byte 44.
  for (int u = 0; u < 4; ++u) {
    const uint32_t unit = Unsigned(r, 2 + u);
    node->flagBytes[kUnitBytes + u] = unit <= 255 ? uint8_t(unit) : 0;
  }
  // Must come before the sub-records are read: Register frees the views present, so a later call
  // would discard this component's own. From here on the component is in the table, and being a
  // child of the holder it stays owned if a sub-record fails.
  Register(b, node);
  dvfAssemblyAddChild(b->holder, node);
  for (const dhnsRecord& sub : r.children) {
    switch (sub.id) {
      case DHNS_INSTANCE:
        if (!Instance(b, node, sub)) return false;
        break;
      case DHNS_SHAPE_SOURCE:
        dvfAssemblySetShapeName(node, Text(sub, 0).c_str());
        if (Has(sub, 1))
          for (int k = 0; k < 6; ++k) node->box[k] = float(sub.fields[1].numbers[size_t(k)]);
        if (Has(sub, 2)) node->instanceNumber = Index16(Unsigned(sub, 2), "ShapeSource");
        // Done after the name, box and number are set, since the call gets the shape reference
        // through the node. Whatever comes of it, the build goes on.
        if (b->flags & kDhnsReadShapes) dvfAssemblyReadShapeThenWrite(b->conversion, node, uint32_t(b->flags));
        break;
      case DHNS_DRAWING_SOURCE: case DHNS_DOCUMENT_SOURCE: case DHNS_IMAGE_SOURCE: case DHNS_DATA_SOURCE:
      case DHNS_OLE_SOURCE: case DHNS_ILLUSTRATION_SOURCE: case DHNS_ECAD_SOURCE:
      case DHNS_ILLUSTRATION3D_SOURCE: case DHNS_MODEL_THUMBNAIL: {
        // Maps record ids to viewable kinds. Every case label above has its row; a new label
        // without one would give kind 0.
        static const struct { uint16_t id; uint8_t kind; } kinds[] = {
            {DHNS_DRAWING_SOURCE, 1}, {DHNS_DOCUMENT_SOURCE, 2}, {DHNS_IMAGE_SOURCE, 3}, {DHNS_DATA_SOURCE, 4},
            {DHNS_OLE_SOURCE, 5}, {DHNS_ECAD_SOURCE, 6}, {DHNS_ILLUSTRATION_SOURCE, 7},
            {DHNS_MODEL_THUMBNAIL, 8}, {DHNS_ILLUSTRATION3D_SOURCE, 9}};
        uint8_t kind = 0;
        for (const auto& k : kinds)
          if (k.id == sub.id) kind = k.kind;
        dvfViewable* v = dvfViewableCreate(kind);
        dvfViewableSetFileText(v, Text(sub, 0).c_str());
        // A thumbnail has its number in field 1, where the other kinds have a name. The number is
        // checked against 16 bits here, while the others keep the low 16 bits of field 2.
        if (sub.id == DHNS_MODEL_THUMBNAIL) {
          v->value1 = int16_t(Index16(Unsigned(sub, 1), "ModelThumbnail"));
        } else {
          if (Has(sub, 1)) dvfObjectSetName(&v->name, Text(sub, 1).c_str());
          // The cast through uint16_t keeps the bit pattern in the signed field, so 40000 is
          // stored as -25536.
          v->value1 = int16_t(uint16_t(Unsigned(sub, 2)));
          if (sub.id == DHNS_DRAWING_SOURCE && (sub.flags & 4)) dvfViewableSetFlag(v, 1);
          if (sub.id == DHNS_DRAWING_SOURCE && (sub.flags & 8)) dvfViewableSetFlag2(v, 1);
          if (sub.id == DHNS_ECAD_SOURCE) v->value2 = int16_t(uint16_t(Unsigned(sub, 3)));
        }
        dvfAssemblyAddViewable(node, v);
        break;
      }
      case DHNS_MODEL_VIEW_STATE: case DHNS_MODEL_ALTERNATE_REP: case DHNS_MODEL_EXPLODE_STATE:
      case DHNS_MODEL_SECTION_CUT: case DHNS_MODEL_SEQUENCE: {
        // Indexed by the distance from DHNS_MODEL_VIEW_STATE, so the five ids must stay
        // consecutive, in the order of this table and with that one first.
        static const uint8_t kinds[] = {3, 5, 4, 6, 7};
        dvfAuthorState* s = dvfAuthorStateCreate();
        s->byte = kinds[sub.id - DHNS_MODEL_VIEW_STATE];
        // The state gets its own copies, because the texts of the record go away with the parsed
        // document.
        s->text[0] = strdup(Text(sub, 0).c_str());
        if (Has(sub, 1)) s->text[1] = strdup(Text(sub, 1).c_str());
        s->value = int16_t(Index16(Unsigned(sub, 2), "AuthorState"));
        dvfAssemblyAddAuthorState(node, s);
        break;
      }
      case DHNS_INSTANCE_APPEARANCE_OVERRIDE:
        if (!InstanceOverride(b, node, sub)) return false;
        break;
      case DHNS_VIEW: {
        dvfView* v = dvfViewCreate();
        dvfObjectSetName(&v->name, Text(sub, 0).c_str());
        // Without an orientation the view keeps the matrix it was created with. A field that is
        // present must hold four numbers.
        if (Has(sub, 1)) {
          const double q[4] = {sub.fields[1].numbers[0], sub.fields[1].numbers[1], sub.fields[1].numbers[2],
                               sub.fields[1].numbers[3]};
          dmdQuaternionToMatrix(v->matrix, q);
        }
        // Views belong to the conversion and not to the component, which is why Register has to
        // clear them for the next one.
        dvfFileAddView(b->conversion, v);
        break;
      }
      default:
        dpgWarning(1, "Unknown or unexpected tag %d in component - skipping\n", sub.id);
    }
  }
  return true;
}

// Moves the contents of the top-level component into the caller's root.
void Exchange(Builder* b) {
  // The last registered component is taken as the top of the assembly, so the table must not be
  // empty. Contents are swapped, not copied: each list keeps a single owner, and what the root
  // held before goes to `top` and is released with it.
  dvfAssembly* top = b->components.back();
  dvfAssembly* root = b->root;
  std::swap(top->name, root->name);
  std::swap(top->shapeName, root->shapeName);
  std::swap(top->instanceNumber, root->instanceNumber);
  std::swap(top->box, root->box);
  std::swap(top->flagBytes, root->flagBytes);
  std::swap(top->viewables, root->viewables);
  std::swap(top->authorStates, root->authorStates);
  std::swap(top->attributes, root->attributes);
  std::swap(top->propertySets, root->propertySets);
  std::swap(top->appearance, root->appearance);
  std::swap(top->inheritance, root->inheritance);
  std::swap(top->overrides, root->overrides);
  // The swapped lists still name `top` as owner, and it is freed below, so every entry is pointed
  // at the root.
  for (dvfViewable* v = root->viewables; v; v = v->next) v->owner = root;
  for (dvfAuthorState* s = root->authorStates; s; s = s->next) s->owner = root;
  for (dvfPropertySet* s = root->propertySets; s; s = s->next) s->owner = root;
  while (top->firstChild) dvfAssemblyAddChild(root, top->firstChild);
  // Keeps the last place in the table valid after `top` is gone, so property references to the
  // top-level component reach the caller's root.
  b->components.back() = root;
  dvfAssemblyFree(top);
}

bool Property(Builder* b, dvfAssembly* node, const dhnsRecord& r, const std::string& set) {
  if (!Has(r, 0) || Text(r, 0).empty()) {
    if (b->ascii)
      dpgError(11217, 1, "No name given for property on line %d\n", int(r.at));
    else
      dpgError(11219, 1, "Property does not have a name at point %d\n", int(r.at));
    return false;
  }
  // A missing value is reported for the text form unless field 2 begins with "void", but the
  // property is still added, with an empty value.
  if (b->ascii && !Has(r, 1) && Text(r, 2).compare(0, 4, "void") != 0)
    dpgError(11218, 1, "No value given for property \"%s\" on line %d\n", Text(r, 0).c_str(), int(r.at));
  const char* name = Text(r, 0).c_str();
  const char* value = Text(r, 1).c_str();
  // The writers mark properties with 0x20; older files use 0x100.
  const bool marked = !b->ascii && (r.flags & (0x100 | 0x20));
  // Properties without a set name become plain attributes of the node; the others go into the
  // node's property set of that name, made on first use.
  if (set.empty()) {
    dpgSymbol* symbol = dpgSymbolGetCreate(name, true);
    if (marked)
      dvfAttributeListAddValueMarked(&node->attributes, symbol, value);
    else
      dvfAttributeListAddValue(&node->attributes, symbol, value);
    return true;
  }
  dvfPropertySet* s = node->propertySets;
  while (s && !(s->text && set == s->text)) s = s->next;
  if (!s) {
    s = dvfPropertySetCreate();
    s->text = strdup(set.c_str());
    dvfAssemblyAddPropertySet(node, s);
  }
  if (marked)
    dvfPropertySetAddValueMarked(s, name, value);
  else
    dvfPropertySetAddValue(s, name, value);
  return true;
}

bool Properties(Builder* b, const dhnsRecord& section, const std::string& set) {
  long position = -1;
  for (const dhnsRecord& ref : section.children) {
    if (ref.id != DHNS_PROPERTY_COMPONENT_REF) {
      dpgWarning(1, "Unknown or unexpected tag %d in properties section - skipping\n", ref.id);
      continue;
    }
    // Positions are steps from the reference before, 1 when not given: no step, no step, then 3
    // address components 0, 1 and 4. Starting at -1 makes the first default step land on 0. An
    // explicit 0 stays on the same component, but as the first reference it leaves -1 and fails
    // the test below.
    position += Has(ref, 0) ? long(Unsigned(ref, 0)) : 1;
    if (position < 0 || position >= long(b->components.size())) {
      dpgError(11182, 1, "Failed to locate property component %d, referenced at point %d\n", int(position),
               int(ref.at));
      return false;
    }
    dvfAssembly* component = b->components[size_t(position)];
    dvfAssembly* instance = nullptr;
    for (const dhnsRecord& sub : ref.children) {
      if (sub.id == DHNS_PROPERTY) {
        if (!Property(b, component, sub, set)) return false;
        continue;
      }
      if (sub.id != DHNS_PROPERTY_INSTANCE_REF) continue;
      // Instances are also counted in steps, along the children of this component, and start again
      // for each component reference. The first step leads to the first child, so steps of 1 and
      // then 2 reach the first and the third. Running off the end, or a first step of 0, finds no
      // instance and fails.
      long steps = Has(sub, 0) ? long(Unsigned(sub, 0)) : 1;
      if (!instance && steps > 0) {
        instance = component->firstChild;
        --steps;
      }
      while (instance && steps-- > 0) instance = instance->next;
      if (!instance) {
        dpgError(11182, 1, "Failed to locate property component [%s] instance, referenced at point %d\n",
                 Name(component), int(sub.at));
        return false;
      }
      for (const dhnsRecord& p : sub.children)
        if (p.id == DHNS_PROPERTY && !Property(b, instance, p, set)) return false;
    }
  }
  return true;
}

}  // namespace

// Returns 1 on success and 0 on failure, unlike the HNG shape readers with their 0 and -1. Nodes
// made before a failure stay in the conversion.
int dhnsBuild(dvfFile* conversion, dvfAssembly* root, const dhnsDocument& doc, int flags, bool ascii) {
  Builder b{conversion, root, flags, ascii};
  b.holder = dvfAssemblyCreate();
  dvfFileAddAssembly(conversion, b.holder);
  bool ok = true, structure = false;
  for (size_t k = 0; ok && k < doc.sections.size(); ++k) {
    const dhnsRecord& section = doc.sections[k];
    if (section.id == DHNS_SECTION_PROPERTIES) {
      // References look into the component table, so a properties section works only after the
      // structure section has filled it. A section without an entry in `names` is read as having
      // no set name.
      if (!(flags & kDhnsSkipProperties)) ok = Properties(&b, section, k < doc.names.size() ? doc.names[k] : "");
      continue;
    }
    // Only the first structure section is built; further ones and sections of other kinds are
    // passed over silently.
    if (section.id != DHNS_SECTION_STRUCTURE || structure) continue;
    structure = true;
    for (const dhnsRecord& r : section.children) {
      if (r.id == DHNS_COMPONENT) {
        ok = Component(&b, r);
      } else if (r.id == DHNS_PROXY) {
        ok = Proxy(&b, r);
      } else if (r.id == DHNS_APPEARANCE_TABLE) {
        // A new table starts at index 0 again. Appearances already given to nodes are not
        // affected, as the nodes hold their own pointers.
        b.appearances.clear();
        for (const dhnsRecord& a : r.children)
          if (a.id == DHNS_APPEARANCE) Appearance(&b, a);
      } else {
        dpgWarning(1, "Unknown or unexpected tag %d in structure section - skipping\n", r.id);
      }
      if (!ok) break;
    }
    // Left until the whole structure has been read, because only then is the last component known.
    // After a failure the caller's root keeps the contents it came with.
    if (ok && !b.components.empty()) Exchange(&b);
  }
  return ok ? 1 : 0;
}

int dhnsAssemblyReadBytes(dvfFile* conversion, dvfAssembly* root, const uint8_t* bytes, size_t size,
                          const char* path, int flags) {
  dpgSetDataCharSet(DPG_CS_UTF8);
  dhnsDocument doc;
  // The skip flag goes to the parser as well, and dhnsBuild tests it again for any properties
  // section in the document.
  if (!dhnsBinaryParse(bytes, size, path, flags & kDhnsSkipProperties, &doc)) return 0;
  return dhnsBuild(conversion, root, doc, flags, false);
}

int dhnsAssemblyRead(dvfFile* conversion, dvfAssembly* root, const char* path, int flags) {
  dhnBytes bytes;
  if (!dhnFileLoad(path, &bytes)) {
    dpgError(11137, 1, "Failed to open binary HNS file [%s]\n", path);
    return 0;
  }
  return dhnsAssemblyReadBytes(conversion, root, bytes.data(), bytes.size(), path, flags);
}

int dhnsAsciiAssemblyRead(dvfFile* conversion, dvfAssembly* root, const char* path, int flags) {
  dpgSetDataCharSet(DPG_CS_UTF8);
  dhnsDocument doc;
  if (!dhnsAsciiParse(path, flags & kDhnsSkipProperties, &doc)) return 0;
  return dhnsBuild(conversion, root, doc, flags, true);
}

void dhnsRegisterReaders() {
  // The three binary types share one reader, and so do the three text types below; the type is not
  // passed on to it.
  for (int type : {DVF_ASM_HNS_02, DVF_ASM_HNS_0202, DVF_ASM_HNS_0301})
    dvfSetAssemblyReader(type, dhnsAssemblyRead);
  for (int type : {DVF_ASM_HNS_ASCII_02, DVF_ASM_HNS_ASCII_0202, DVF_ASM_HNS_ASCII_0301})
    dvfSetAssemblyReader(type, dhnsAsciiAssemblyRead);
}
