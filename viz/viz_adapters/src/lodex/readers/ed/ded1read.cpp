// ded1read.cpp: the ED structure file reader (see ded1read.h).
#include "viz/viz_adapters/src/lodex/readers/ed/ded1read.h"

#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "viz/viz_adapters/src/lodex/conversion/dvfwrite.h"
#include "viz/viz_adapters/src/lodex/framework/dfu/dfufile.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgcharset.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgfilename.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgstrings.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconlink.h"
#include "viz/viz_adapters/src/lodex/libdgl/dmdmatrix.h"
#include "viz/viz_adapters/src/lodex/libdgl/dmdquaternion.h"
#include "viz/viz_adapters/src/lodex/libdvf/dappfile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfattr.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfdetect.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"

namespace {

// Trace switches of the main program's monitor (record 1).
constexpr int kMonitor = 1;
constexpr uint32_t kTraceLines = 0x10;  // lines and applied properties
constexpr uint32_t kTraceLinks = 0x20;  // branch links
constexpr uint32_t kTraceTables = 0x100;  // table entries, sets, copies, character sets

// Set ids of a property record besides the file's own.
constexpr int kNoSet = -1;
constexpr int kBranchLink = -2;

// The component flag is the third of a node's eight flag bytes.
constexpr int kComponentFlagByte = 2;

constexpr float kEmptyBox = 3.4028235e38f;

struct Property {
  int id = 0;
  int set = kNoSet;
  bool placed = false;  // a P or L line gave it to a component
  std::string name;
  bool named = false;
  std::vector<std::string> values;
};

// The tree is kept here while the file is read (lines may place a
// component before or after its parent's line, and again elsewhere) and
// built from the top down once it has ended.
struct Component {
  int id = 0;
  dvfAssembly* node = nullptr;        // made with the record; the tree's once built
  std::vector<Property*> properties;  // in the order of their P and L lines
  Component* templ = nullptr;         // from an X line
  Component* parent = nullptr;        // none: the top node (when placed)
  bool placed = false;                // a C or X line gave it a parent
  bool built = false;                 // its node is in the tree
  std::vector<Component*> children;
};

// What every read of one top-level call shares: the files linked so far.
struct Links {
  dvfAssembly* holder = nullptr;                 // parent of the linked files' nodes
  std::map<std::string, dvfAssembly*> loaded;    // by resolved path
  std::vector<std::string> open;                 // files being read, outermost first
};

struct Reader {
  dvfFile* conversion = nullptr;
  dvfAssembly* top = nullptr;
  std::string path;
  int flags = 0;
  int depth = 0;  // of branch links
  Links* links = nullptr;
  int line = 0;
  std::unordered_map<int, std::unique_ptr<Component>> components;
  std::vector<Component*> order;  // in the order made
  std::unordered_map<int, Property*> properties;
  std::vector<std::unique_ptr<Property>> propertyRecords;  // every record, replaced ones too
  std::unordered_map<int, std::string> setNames;
  std::vector<Component*> topLevel;  // placed below the top node
  Component* lastComponent = nullptr;
  Property* lastProperty = nullptr;
};

int ReadFile(dvfFile* conversion, dvfAssembly* top, const std::string& path, int flags, Links* links,
             int depth);

// ---- fields of a line ----------------------------------------------------------

bool Blank(char c) { return c == ' ' || c == '\t'; }

// A cursor over one line after its letter.
struct Fields {
  const char* p;
};

enum Field { kOk, kMissing, kBad };

// One number field: at least one blank, an optional "-" and decimal digits
// ending at a blank or the end of the line.
Field Number(Fields* f, int* out) {
  if (!Blank(*f->p)) return *f->p ? kBad : kMissing;
  while (Blank(*f->p)) ++f->p;
  if (!*f->p) return kMissing;
  const char* start = f->p;
  if (*f->p == '-') ++f->p;
  if (!std::isdigit(static_cast<unsigned char>(*f->p))) return kBad;
  long long v = 0;
  while (std::isdigit(static_cast<unsigned char>(*f->p))) {
    v = v * 10 + (*f->p - '0');
    if (v > INT_MAX + 1LL) return kBad;
    ++f->p;
  }
  if (*f->p && !Blank(*f->p)) return kBad;
  if (*start == '-') v = -v;
  if (v > INT_MAX) return kBad;
  *out = int(v);
  return kOk;
}

// The text field: the rest of the line after the blanks before it. Present
// when at least one blank follows the previous field.
bool Text(Fields* f, std::string* out) {
  if (!Blank(*f->p)) return false;
  while (Blank(*f->p)) ++f->p;
  *out = f->p;
  return true;
}

int BadLine(int number, const char* what) {
  return dpgError(number, 1, "Bad %s line found - aborting.\n", what);
}

// Reads `count` required numbers; the error names the entry.
bool Numbers(Fields* f, int count, int* out, const char* what) {
  for (int i = 0; i < count; ++i)
    if (Number(f, &out[i]) != kOk) {
      BadLine(11081, what);
      return false;
    }
  return true;
}

// An optional number: absent gives `fallback`, malformed an error.
bool Optional(Fields* f, int* out, int fallback, const char* what) {
  const Field r = Number(f, out);
  if (r == kOk) return true;
  if (r == kMissing) {
    *out = fallback;
    return true;
  }
  BadLine(11081, what);
  return false;
}

// ---- tables ---------------------------------------------------------------------

Component* FindComponent(Reader* r, int id) {
  if (r->lastComponent && r->lastComponent->id == id) return r->lastComponent;
  auto it = r->components.find(id);
  if (it == r->components.end()) return nullptr;
  return r->lastComponent = it->second.get();
}

Component* FindCreateComponent(Reader* r, int id) {
  if (Component* c = FindComponent(r, id)) return c;
  dpgMonitorPrint(kMonitor, kTraceTables, "New Hash Comp: ID [%d]\n", id);
  auto c = std::make_unique<Component>();
  c->id = id;
  c->node = dvfAssemblyCreate();
  Component* out = c.get();
  r->components.emplace(id, std::move(c));
  r->order.push_back(out);
  return r->lastComponent = out;
}

Property* NewProperty(Reader* r, int id) {
  dpgMonitorPrint(kMonitor, kTraceTables, "New Hash Prop: ID [%d]\n", id);
  r->propertyRecords.push_back(std::make_unique<Property>());
  Property* p = r->propertyRecords.back().get();
  p->id = id;
  r->properties[id] = p;
  return r->lastProperty = p;
}

Property* FindCreateProperty(Reader* r, int id) {
  if (r->lastProperty && r->lastProperty->id == id) return r->lastProperty;
  auto it = r->properties.find(id);
  if (it != r->properties.end()) return r->lastProperty = it->second;
  return NewProperty(r, id);
}

void Remove(std::vector<Component*>* list, const Component* c) {
  for (size_t i = 0; i < list->size(); ++i)
    if ((*list)[i] == c) {
      list->erase(list->begin() + long(i));
      return;
    }
}

// A child goes below its parent component, or below the top node for 0. A
// line that would make a component its own ancestor fails; so does one
// that nests components deeper than the tree may be.
bool Place(Reader* r, Component* child, int parentId) {
  Component* parent = parentId != 0 ? FindCreateComponent(r, parentId) : nullptr;
  int depth = 0;
  for (const Component* a = parent; a; a = a->parent) {
    if (a == child) {
      dpgError(11001, 1, "Component %d would contain itself\n", child->id);
      return false;
    }
    if (++depth > kDed1rMaxNesting) {
      dpgError(1, 1, "Components nested deeper than %d levels\n", kDed1rMaxNesting);
      return false;
    }
  }
  if (child->placed) Remove(child->parent ? &child->parent->children : &r->topLevel, child);
  child->parent = parent;
  child->placed = true;
  (parent ? parent->children : r->topLevel).push_back(child);
  return true;
}

// ---- lines ------------------------------------------------------------------------

// One line: 0 to go on, -1 when it failed (the error is reported).
int ded1rLineParse(Reader* r, const std::string& text) {
  dpgMonitorPrint(kMonitor, kTraceLines, "Line: [%s]\n", text.c_str());
  Fields f{text.c_str() + 1};
  int n[5];
  std::string value;
  switch (std::toupper(static_cast<unsigned char>(text[0]))) {
    case 'C': {
      if (!Numbers(&f, 1, n, "component") || !Optional(&f, &n[1], 0, "component") ||
          !Optional(&f, &n[2], 0, "component"))
        return -1;
      Component* c = FindCreateComponent(r, n[0]);
      c->node->flagBytes[kComponentFlagByte] = uint8_t(n[2] & 0xFF);
      return Place(r, c, n[1]) ? 0 : -1;
    }
    case 'I':
      if (!Numbers(&f, 4, n, "component name")) return -1;
      if (!Text(&f, &value)) return BadLine(11080, "component name");
      if (!value.empty()) dvfAssemblySetName(FindCreateComponent(r, n[1])->node, value.c_str());
      return 0;
    case 'J':
      if (!Text(&f, &value)) return BadLine(11080, "char-set");
      dpgMonitorPrint(kMonitor, kTraceTables, "Char-set: [%s]\n", value.c_str());
      if (strcasecmp(value.c_str(), "utf8") == 0 || strcasecmp(value.c_str(), "utf-8") == 0)
        dpgSetDataCharSet(DPG_CS_UTF8);
      else
        dpgWarning(2, "Char-set (J) value (%s) not supported\n", value.c_str());
      return 0;
    case 'L': {
      if (!Numbers(&f, 4, n, "branch-link")) return -1;
      if (!Text(&f, &value)) return BadLine(11080, "branch-link");
      Property* p = FindCreateProperty(r, n[0]);
      Component* c = FindCreateComponent(r, n[1]);
      p->values.push_back(value);
      p->set = kBranchLink;
      p->placed = true;
      c->properties.push_back(p);
      dpgMonitorPrint(kMonitor, kTraceLinks, "Found branch-link: ID [%d] Comp {%d] name [%s] \n", n[0], n[1],
                      value.c_str());
      return 0;
    }
    case 'N': {
      if (!Numbers(&f, 4, n, "property name")) return -1;
      if (!Text(&f, &value)) return BadLine(11080, "property name");
      Property* p = FindCreateProperty(r, n[1]);
      if (p->named) dpgError(1, 1, "Name of property %d redefined on line %d\n", n[1], r->line);
      p->name = value;
      p->named = true;
      return 0;
    }
    case 'P': {
      if (!Numbers(&f, 2, n, "property") || !Optional(&f, &n[2], kNoSet, "property type")) return -1;
      Property* p = FindCreateProperty(r, n[0]);
      if (p->placed) {
        // A second P line for a number starts a new property: the old one
        // stays with the component it was given to.
        dpgError(1, 1, "Property %d redefined on line %d (%x)\n", n[0], r->line, unsigned(p->set));
        p = NewProperty(r, n[0]);
      }
      p->set = n[2];
      p->placed = true;
      FindCreateComponent(r, n[1])->properties.push_back(p);
      return 0;
    }
    case 'T':
      if (!Numbers(&f, 1, n, "property type")) return -1;
      if (!Text(&f, &value)) return BadLine(11080, "property type");
      dpgMonitorPrint(kMonitor, kTraceTables, "Adding propset: ID [%d] name [%s] \n", n[0], value.c_str());
      r->setNames[n[0]] = value;
      return 0;
    case 'V': {
      if (!Numbers(&f, 2, n, "property value")) return -1;
      value.clear();
      if (Number(&f, &n[2]) == kOk && Number(&f, &n[3]) == kOk) Text(&f, &value);
      FindCreateProperty(r, n[1])->values.push_back(value);
      return 0;
    }
    case 'X': {
      if (!Numbers(&f, 3, n, "copy component")) return -1;
      if (n[1] == 0 || n[2] == 0) return BadLine(11080, "copy component");
      dpgMonitorPrint(kMonitor, kTraceTables, "Constructing Dupl Comp: ID [%d] Parent ID [%d] Templet ID [%d]\n",
                      n[0], n[1], n[2]);
      Component* c = FindCreateComponent(r, n[0]);
      Component* t = FindCreateComponent(r, n[2]);
      if (c == t) return BadLine(11080, "copy component");
      c->templ = t;
      return Place(r, c, n[1]) ? 0 : -1;
    }
    default:
      return dpgError(11082, 1, "Unknown entry found [%s].\n", text.c_str());
  }
}

// ---- building the tree ---------------------------------------------------------------

bool SameName(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

std::string Folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool EndsWithEd(const std::string& path) {
  return path.size() >= 3 && strcasecmp(path.c_str() + path.size() - 3, ".ed") == 0;
}

// The identity of a linked file: its real path when it exists.
std::string FileKey(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (!real) return path;
  std::string out = real;
  free(real);
  return out;
}

void BranchLink(Reader* r, dvfAssembly* node, const Property* p) {
  const std::string& link = p->values[0];
  if (!EndsWithEd(link)) {
    dpgWarning(1, "Non-ed branch links not supported - link to [%s] dropped\n", link.c_str());
    return;
  }
  // A relative link names a file beside the one that links it.
  const std::string path = link[0] == '/' ? link : Folder(r->path) + link;
  const std::string key = FileKey(path);
  const int kind = (r->flags & kDed1rReferenceKind1) ? 1 : kDvfSourceAssemblyFile;
  const char* name = node->name ? node->name : "";
  Links* links = r->links;
  auto found = links->loaded.find(key);
  dvfAssembly* target = found == links->loaded.end() ? nullptr : found->second;
  if (target) {
    dpgMonitorPrint(kMonitor, kTraceLinks, "Adding Branch-link: id %d [%s] %d %d %d file [%s]\n", p->id, name,
                    p->set, 0, 0, path.c_str());
  } else {
    for (const std::string& open : links->open)
      if (open == key) {
        dpgWarning(1, "Branch link to [%s] leads back into a file being read - link dropped\n", path.c_str());
        return;
      }
    if (r->depth + 1 > kDed1rMaxLinkDepth) {
      dpgWarning(1, "Branch links nested deeper than %d levels - link to [%s] dropped\n", kDed1rMaxLinkDepth,
                 path.c_str());
      return;
    }
    dpgMonitorPrint(kMonitor, kTraceLinks, "Inlining Branch-link: id %d [%s] %d %d %d file [%s]\n", p->id, name,
                    p->set, 0, 0, path.c_str());
    if (!links->holder) {
      links->holder = dvfAssemblyCreate();
      dvfFileAddAssembly(r->conversion, links->holder);
    }
    target = dvfAssemblyCreate();
    dvfAssemblySetSource(target, kind, path.c_str());
    dvfAssemblyAddChild(links->holder, target);
    if (ReadFile(r->conversion, target, path, r->flags, links, r->depth + 1) != 1) {
      dvfAssemblyTreeFree(target->firstChild);
      target->firstChild = target->lastChild = nullptr;
      dvfAssemblyFree(target);
      dpgWarning(1, "Branch link to [%s] could not be read - link dropped\n", path.c_str());
      return;
    }
    links->loaded[key] = target;
  }
  dvfAssembly* reference = dvfAssemblyCreate();
  dvfAssemblySetSource(reference, kind, path.c_str());
  if (dvfAssemblySetAssemblyInstance(reference, target) != 0 || dvfAssemblyAddChild(node, reference) != 0)
    dvfAssemblyFree(reference);
}

// Up to `count` numbers separated by blanks; the count read, or -1 when a
// word is not a number.
int Doubles(const std::string& text, double* out, int count) {
  const char* p = text.c_str();
  int n = 0;
  while (true) {
    while (Blank(*p)) ++p;
    if (!*p) return n;
    if (n == count) return -1;
    char* end;
    errno = 0;
    const double v = std::strtod(p, &end);
    if (end == p || (*end && !Blank(*end)) || !std::isfinite(v)) return -1;
    out[n++] = v;
    p = end;
  }
}

bool Location(Reader* r, dvfAssembly* node, const std::string& value, double unit) {
  double v[7];
  const int n = Doubles(value, v, 7);
  if (n != 6 && n != 7) {
    dpgError(11160, 1, "Bad %s line found - aborting.\n", "location");
    return false;
  }
  const double radians = M_PI / 180.0;
  const double angles[3] = {v[0] * radians, v[1] * radians, v[2] * radians};
  double q[4], rotation[16], scale[16], m[16];
  dmdEulerToQuaternion(q, angles);
  dmdQuaternionToMatrix(rotation, q);
  dmdMatrixIdentity(scale);
  const double s = n == 7 ? v[6] : 1.0;
  scale[0] = scale[5] = scale[10] = s;
  dmdMatrixMultiply(m, rotation, scale);
  for (int k = 0; k < 3; ++k) m[12 + k] = v[3 + k] * unit;
  dvfAssemblySetMatrix(r->conversion, node, m);
  return true;
}

void Attribute(Reader* r, dvfAssembly* node, const Property* p) {
  if (r->flags & kDed1rSkipProperties) return;
  dpgSymbol* symbol = dpgSymbolGetCreate(p->name.c_str(), true);
  dvfAttributeList* list = &node->attributes;
  auto set = r->setNames.find(p->set);
  if (p->set >= 0 && set != r->setNames.end() && !SameName(set->second, "Properties")) {
    dvfPropertySet* s = node->propertySets;
    while (s && !(s->text && set->second == s->text)) s = s->next;
    if (!s) {
      s = dvfPropertySetCreate();
      s->text = strdup(set->second.c_str());
      s->id = uint16_t(p->set);
      dvfAssemblyAddPropertySet(node, s);
    }
    list = &s->properties;
  }
  dvfAttributeListSetValue(list, symbol, p->values[0].c_str());
  for (size_t i = 1; i < p->values.size(); ++i) dvfAttributeListAddValue(list, symbol, p->values[i].c_str());
}

void Color(Reader* r, dvfAssembly* node, const Property* p) {
  double v[4];  // the writers add an opacity of 1
  if (Doubles(p->values[0], v, 4) < 3) {
    Attribute(r, node, p);
    return;
  }
  const float colour[3] = {float(v[0]), float(v[1]), float(v[2])};
  char name[16];
  std::snprintf(name, sizeof name, "ED%02x%02x%02x", dappColorByte(colour[0]), dappColorByte(colour[1]),
                dappColorByte(colour[2]));
  dappFile* file = r->conversion->appearances;
  dappAppearance* a = dappFileFindAppearance(file, name);
  if (!a) {
    dappMaterial* m = dappMaterialCreate();
    for (int k = 0; k < 3; ++k) {
      m->ambient[k] = m->diffuse[k] = colour[k];
      m->specular[k] = 0.8f;
    }
    m->power = 16;
    dappMaterial* kept = dappFileAddMaterial(file, m);
    if (kept != m) dappMaterialFree(m);
    a = dappAppearanceCreate();
    a->name = strdup(name);
    a->material = kept;
    dappAppearance* added = dappFileAddAppearance(file, a);
    if (added != a) dappAppearanceFree(a);
    a = added;
  }
  node->appearance = a;
}

char* SystemText(const std::string& text) {
  return dpgCharSetConvertDup(dpgLanguages.systemCharSet, dpgLanguages.dataCharSet, text.c_str(), nullptr);
}

// Applies one property to the node; false when a value is too broken to
// place the node (the read then fails, as its message says).
bool ded1rPropertyApply(Reader* r, dvfAssembly* node, Property* p, double parentUnit, double* unit) {
  if (p->values.empty()) p->values.emplace_back();
  if (p->set == kBranchLink) {
    BranchLink(r, node, p);
    return true;
  }
  if (!p->named) {
    dpgWarning(1, "Incomplete property definition, no name set for property %d\n", p->id);
    return true;
  }
  const std::string& value = p->values[0];
  dpgMonitorPrint(kMonitor, kTraceLines, "Adding Prop: [Set ID %d ID %d Name %s Value %s]\n", p->set, p->id,
                  p->name.c_str(), value.c_str());
  const std::string& name = p->name;
  if (SameName(name, "Length_Unit")) {
    static const struct {
      const char* name;
      double metres;
    } kUnits[] = {{"INCH", 0.0254}, {"MM", 0.001}, {"CM", 0.01}, {"M", 1.0}};
    for (const auto& u : kUnits)
      if (SameName(value, u.name)) {
        *unit = u.metres;
        return true;
      }
    dpgWarning(1, "Unknown Length_Unit type [%s]\n", value.c_str());
  } else if (SameName(name, "location")) {
    if (!Location(r, node, value, parentUnit)) return false;
  } else if (SameName(name, "color")) {
    Color(r, node, p);
  } else if (SameName(name, "bbox")) {
    // The writers follow the six numbers with their unit ("M").
    std::string numbers = value;
    const size_t last = numbers.find_last_not_of(" \t");
    const size_t word = last == std::string::npos ? 0 : numbers.find_last_of(" \t", last);
    if (word != std::string::npos && std::isalpha(static_cast<unsigned char>(numbers[word + 1])))
      numbers.resize(word);
    double v[6];
    if (Doubles(numbers, v, 6) != 6) {
      Attribute(r, node, p);
      return true;
    }
    for (int k = 0; k < 6; ++k) node->box[k] = float(v[k]);
  } else if (SameName(name, "shapesource")) {
    char* text = SystemText(value);
    dvfAssemblySetShapeName(node, text);
    free(text);
  } else if (SameName(name, "View")) {
    for (const std::string& v : p->values) {
      const char* s = v.c_str();
      double m[16];
      int k = 0;
      for (; k < 16; ++k) {
        char* end;
        m[k] = std::strtod(s, &end);
        if (end == s || !std::isfinite(m[k])) break;
        s = end;
      }
      while (Blank(*s)) ++s;
      if (k < 16 || !*s) continue;
      dvfView* view = dvfViewCreate();
      std::memcpy(view->matrix, m, sizeof m);
      dvfObjectSetName(&view->name, s);
      dvfFileAddView(r->conversion, view);
    }
  } else if (SameName(name, "Drawing") || SameName(name, "Document") || SameName(name, "Ecad") ||
             name == "__hn_modelthumbnail") {
    const uint8_t kind = SameName(name, "Drawing") ? 1 : SameName(name, "Document") ? 2 : SameName(name, "Ecad") ? 6 : 8;
    dvfViewable* v = dvfViewableCreate(kind);
    char* text = SystemText(value);
    dvfViewableSetFileText(v, text);
    free(text);
    dvfAssemblyAddViewable(node, v);
  } else if (name == "hnCid") {
    dvfAssemblySetInstanceName(node, value.c_str());
  } else if (name == "__hn_shapesource_index") {
    const long index = std::strtol(value.c_str(), nullptr, 10);
    if (index > 65535 || index < 0)
      dpgWarning(1, "ShapeSource index out of range (%ld:%s)\n", index, value.c_str());
    else
      node->instanceNumber = uint16_t(index);
  } else {
    Attribute(r, node, p);
  }
  return true;
}

bool HasPropertyNamed(const Component* c, const std::string& name) {
  for (const Property* p : c->properties)
    if (p->named && p->name == name) return true;
  return false;
}

// Puts the component's node into the tree below `parent` (the top-level
// component: the top node takes its place, with its name and flag) and
// completes it, then its children with its own length unit.
bool ded1rComponentFinish(Reader* r, Component* c, dvfAssembly* parent, double parentUnit, int level) {
  if (level > kDed1rMaxNesting) {
    dpgError(1, 1, "Components nested deeper than %d levels\n", kDed1rMaxNesting);
    return false;
  }
  Component* templ = c->templ;
  c->templ = nullptr;
  if (!c->node->name) {
    if (templ && templ->node->name) {
      dvfAssemblySetName(c->node, templ->node->name);
    } else {
      dpgWarning(1, "Incomplete component %d definition - name not set\n", c->id);
      dvfAssemblySetName(c->node, "<unknown>");
    }
  }
  if (!parent) {
    dvfAssembly* top = r->top;
    dvfAssemblySetName(top, c->node->name);
    top->flagBytes[kComponentFlagByte] = c->node->flagBytes[kComponentFlagByte];
    dvfAssemblyFree(c->node);
    c->node = top;
  } else if (dvfAssemblyAddChild(parent, c->node) != 0) {
    return false;
  }
  c->built = true;
  dvfAssembly* node = c->node;
  double unit = 0.001;
  for (Property* p : c->properties)
    if (!ded1rPropertyApply(r, node, p, parentUnit, &unit)) return false;
  if ((r->flags & kDed1rReadShapes) && node->shapeName)
    dvfAssemblyReadShapeThenWrite(r->conversion, node, uint32_t(r->flags));
  if (templ) {
    if (node->flagBytes[kComponentFlagByte] == 0)
      node->flagBytes[kComponentFlagByte] = templ->node->flagBytes[kComponentFlagByte];
    for (Property* p : templ->properties)
      if ((p->set == kBranchLink || !p->named || !HasPropertyNamed(c, p->name)) &&
          !ded1rPropertyApply(r, node, p, parentUnit, &unit))
        return false;
  }
  for (Component* k : c->children)
    if (!ded1rComponentFinish(r, k, node, unit, level + 1)) return false;
  return true;
}

// Frees the nodes of the components that did not get into the tree.
void FreeUnbuilt(Reader* r) {
  for (Component* c : r->order)
    if (!c->built) dvfAssemblyFree(c->node);
}

bool ReadLines(Reader* r, dfuFile* file) {
  std::string text;
  bool more = true;
  while (more) {
    text.clear();
    int c;
    while ((c = dfuFileGetc(file)) >= 0 && c != '\n') text.push_back(char(c));
    more = c >= 0;
    if (!more && text.empty()) break;
    // Every line of a whole file ends with its newline: one that runs into
    // the end of the file was cut off there, and a read that then fails (on
    // this line or in the tree the lines make) says the file was cut short.
    if (!more) dfuFileNoteEnd(file);
    ++r->line;
    if (r->line % 10000 == 0) dvconProgressTick();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    size_t k = 0;
    while (k < text.size() && Blank(text[k])) ++k;
    if (k == text.size()) continue;
    if (text.find('\0') != std::string::npos || ded1rLineParse(r, text) != 0) {
      dpgError(11086, 1, "Failed to parse line %d.\n", r->line);
      return false;
    }
  }
  return true;
}

int ReadFile(dvfFile* conversion, dvfAssembly* top, const std::string& path, int flags, Links* links, int depth) {
  struct stat st;
  dfuFile* file = nullptr;
  if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) file = dfuFileReadOpen(path.c_str(), nullptr, 0);
  if (!file) {
    dpgError(11085, 1, "Failed to open file [%s]\n", path.c_str());
    return 0;
  }
  Reader r;
  r.conversion = conversion;
  r.top = top;
  r.path = path;
  r.flags = flags;
  r.depth = depth;
  r.links = links;
  links->open.push_back(FileKey(path));
  dvconStatus(1, "Loading");
  bool ok = ReadLines(&r, file);
  dfuFileClose(file);
  if (ok) {
    dvconStatus(1, "Processing");
    if (r.topLevel.size() != 1) {
      dpgError(1, 1, r.topLevel.empty() ? "Failed to find the top level component\n"
                                        : "File has multiple top level components\n");
      ok = false;
    } else {
      ok = ded1rComponentFinish(&r, r.topLevel[0], nullptr, 0.001, 0);
    }
    dvconComplete();
  }
  links->open.pop_back();
  FreeUnbuilt(&r);
  return ok ? 1 : 0;
}

}  // namespace

int ded1rFileRead(dvfFile* conversion, dvfAssembly* top, const char* path, int flags) {
  if (!conversion || !top || !path) return 0;
  Links links;
  return ReadFile(conversion, top, path, flags, &links, 0);
}

void ded1rRegisterReader() {
  dvfSetAssemblyReader(DVF_ASM_ED, ded1rFileRead);
}
