// dpswrite.cpp: the connection output's assembly file (see dpswrite.h).
#include "viz/viz_adapters/src/lodex/writers/conn/dpswrite.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgfilename.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpglibraries.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgstrings.h"
#include "viz/viz_adapters/src/lodex/libdgl/dmdmatrix.h"
#include "viz/viz_adapters/src/lodex/libdgl/dmdquaternion.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfattr.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/writers/common/dwsave.h"
#include "viz/viz_adapters/src/lodex/writers/common/dwtext.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfinstances.h"

namespace {

// The state of one "_ps" file, shared by the whole recursion. Both counters run through the entire
// file and are raised just before use, so the first component and the first attribute get number
// 1.
struct dpswWriter {
  const dvfFile* conversion = nullptr;
  dpswOptions options;
  std::string text;
  int components = 0;
  int attributes = 0;
  std::unordered_map<std::string, int> instances;  // base name -> components written under it
};

// Compares bytes, so a matrix holding -0.0 or a tiny rounding error does not count as identity and
// gets a computed ORIENTATION line.
bool IsIdentity(const double m[16]) {
  static const double id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  return std::memcmp(m, id, sizeof id) == 0;
}

// Writes one line per value, so an attribute with three values takes three numbers. The numbers
// continue from the previous component and do not restart.
void dpswAttributesWrite(dpswWriter* w, const std::string& name, const dvfAttributeList& list) {
  for (int i = 0; i < list.count; ++i) {
    const dvfAttribute* a = list.entries[i];
    const char* attribute = a->symbol ? a->symbol->name : nullptr;
    // Names beginning with '!' are the library's own identifiers.
    if (!attribute || !*attribute || attribute[0] == '!') continue;
    for (int k = 0; k < a->count; ++k)
      dwAppendf(&w->text, "%d ATTRIBUTE %s:CLASS:%s:%s:0:1:1\n", ++w->attributes, name.c_str(), attribute,
             a->values[k] ? a->values[k] : "");
  }
}

// The node's own attributes come first, then those of each property set in list order, all under
// the same component name.
void AllAttributes(dpswWriter* w, const std::string& name, const dvfAssembly* node) {
  dpswAttributesWrite(w, name, node->attributes);
  for (const dvfPropertySet* s = node->propertySets; s; s = s->next) dpswAttributesWrite(w, name, s->properties);
}

// The item name of a shape file under the output name.
std::string ItemName(const std::string& outputName, const std::string& shape) {
  // The added "/" guarantees that a slash is found below, even for a bare file name.
  std::string s = outputName + "/" + shape;
  const size_t slash = s.rfind('/');
  const size_t dot = s.rfind('.');
  // Only the last extension of the file name is cut: "v1.2/part.x.ol" keeps the dots of "v1.2" and
  // "part.x", which later become "@".
  if (dot != std::string::npos && dot > slash) s.resize(dot);
  // A file called "_pd" stands for its folder: "out/_pd.ol" has become "out/_pd" and now becomes
  // "out".
  if (s.compare(slash + 1, std::string::npos, "_pd") == 0) s.resize(slash);
  for (char& c : s) {
    c = char(std::toupper(static_cast<unsigned char>(c)));
    // Dots must be replaced before slashes; the other way round, the dots made from slashes would
    // turn into "@" as well.
    if (c == '.') c = '@';
    if (c == '/') c = '.';
  }
  return s;
}

bool dpswComponentWrite(dpswWriter* w, const dvfAssembly* c, const char* parent, int order);

// Writes a sibling list with orders from base + k down to base + 1. The base is passed by value,
// so components written deeper during the loop do not shift the remaining siblings. With base 0,
// four children get 4, 3, 2 and 1.
bool dpswChildrenWrite(dpswWriter* w, int base, const dvfAssembly* first, const std::string& parent) {
  int k = 0;
  for (const dvfAssembly* c = first; c; c = c->next) ++k;
  int order = base + k;
  for (const dvfAssembly* c = first; c; c = c->next)
    if (!dpswComponentWrite(w, c, parent.c_str(), order--)) return false;
  return true;
}

bool dpswComponentWrite(dpswWriter* w, const dvfAssembly* c, const char* parent, int order) {
  // The number is taken before any child is written, so a parent comes before its children. It is
  // kept in n because w->components grows during the recursion.
  const int n = ++w->components;
  const dvfAssembly* t = c->subAssembly;
  // The template's name is preferred for the class and the component's own name for the base, each
  // falling back to the other. An instance without a name of its own, using template "nut",
  // becomes "nut_1" of class "nut".
  const std::string klass = t && t->name && *t->name ? t->name : (c->name ? c->name : "");
  const std::string base = c->name && *c->name ? c->name : klass;
  if (base.empty()) {
    dpgError(11225, 1, "Cannot save nameless assembly\n");
    // The failure passes up through every level of the recursion and ends the whole file, not just
    // this branch.
    return false;
  }
  // Instances are counted per base name over the whole file, not per parent, so two bolts under
  // different parents become "bolt_1" and "bolt_2". Children refer to their parent by this full
  // name.
  const int instance = ++w->instances[base];
  const std::string name = base + "_" + std::to_string(instance);
  dpgMonitorPrint(dvfMonitorIndex, 0x200, "Writing Assembly %d [%s] [%s]\n", n, klass.c_str(), name.c_str());
  dwAppendf(&w->text, "%d COMPONENT-NAME %s\n", n, name.c_str());
  dwAppendf(&w->text, "%d CLASS-NAME %s\n", n, klass.c_str());
  dwAppendf(&w->text, "%d INSTANCE %d\n", n, instance);
  dwAppendf(&w->text, "%d PARENT-NAME %s\n", n, parent ? parent : "NULL");
  dwAppendf(&w->text, "%d COMPONENT-ORDER %d\n", n, order);

  // The component's own matrix wins, and its direct template's is used only when the own one is
  // identity; the two are not multiplied.
  const double* m = !IsIdentity(c->matrix) ? c->matrix : (t && !IsIdentity(t->matrix) ? t->matrix : nullptr);
  if (m) {
    double translation[3], q[4], s[3], angles[3];
    // The scale is split off only to warn when an axis differs from 1 by more than 0.0001; the
    // line is still written with the translation and angles.
    dmdMatrixDecompose(m, translation, q, s);
    if (std::fabs(s[0] - 1) > 0.0001 || std::fabs(s[1] - 1) > 0.0001 || std::fabs(s[2] - 1) > 0.0001)
      dpgWarning(1,
                 "Scale not supported in _ps file, transform of component \"%s\" will not be correct (%g,%g,%g)\n",
                 name.c_str(), s[0], s[1], s[2]);
    dmdQuaternionToEulerXYZ(angles, q);
    // dwPrintable is applied after the factor of 100, so its limit acts on the number as printed.
    dwAppendf(&w->text, "%d ORIENTATION %f %f %f %f %f %f\n", n, dwPrintable(translation[0] * 100),
           dwPrintable(translation[1] * 100), dwPrintable(translation[2] * 100), dwPrintable(angles[0]), dwPrintable(angles[1]),
           dwPrintable(angles[2]));
  } else if (n != 1) {
    // The root is the exception: without a transform it gets no ORIENTATION line at all.
    dwAppendf(&w->text, "%d ORIENTATION 0.0 0.0 0.0 0.0 0.0 0.0\n", n);
  }

  const char* shape = c->shapeName ? c->shapeName : (t ? t->shapeName : nullptr);
  std::string item = shape ? ItemName(w->options.outputName, shape) : std::string();
  std::string adapterItem;
  // The link case applies only to a root that has an item. A root without a shape name gets the
  // empty line and no adapter, even with outputLink set.
  if (item.empty()) {
    dwAppendf(&w->text, "%d ITEM-NAME\n", n);
  } else if (n == 1 && w->options.outputLink) {
    w->text += "1 ITEM-NAME\n";
    adapterItem = item;
  } else {
    dwAppendf(&w->text, "%d ITEM-NAME %s\n", n, item.c_str());
  }

  // Attributes of the component and of its direct template are both written, so a name present in
  // both appears twice.
  AllAttributes(w, name, c);
  if (t) AllAttributes(w, name, t);

  if (!adapterItem.empty()) {
    // Runs before any child is written, so the adapter is component 2 and the children start at 3.
    // It takes order 1, and the base passed for the children below then counts it.
    const int a = ++w->components;
    dwAppendf(&w->text, "%d COMPONENT-NAME ADAPTER_PART\n", a);
    dwAppendf(&w->text, "%d CLASS-NAME ADAPTER_PART\n", a);
    dwAppendf(&w->text, "%d INSTANCE 1\n", a);
    dwAppendf(&w->text, "%d PARENT-NAME %s\n", a, name.c_str());
    dwAppendf(&w->text, "%d COMPONENT-ORDER 1\n", a);
    dwAppendf(&w->text, "%d ORIENTATION 0.0 0.0 0.0 0.0 0.0 0.0\n", a);
    dwAppendf(&w->text, "%d ITEM-NAME %s\n", a, adapterItem.c_str());
  }

  // Follows the chain of templates and writes their children as children of this component, so a
  // template's content is repeated for each use.
  for (const dvfAssembly* k = t; k; k = k->subAssembly) {
    if (!k->firstChild) continue;
    if (k->subAssembly) dpgWarning(1, "Template of a template found with children\n");
    // The base is the number of components already written below this one, so later lists get
    // higher orders. If a template adds two leaf children with orders 2 and 1, a single own child
    // written afterwards gets 3.
    if (!dpswChildrenWrite(w, w->components - n, k->firstChild, name)) return false;
  }
  return dpswChildrenWrite(w, w->components - n, c->firstChild, name);
}

}  // namespace

bool dpswText(const dvfFile* conversion, const dpswOptions& options, std::string* out) {
  if (!conversion || !conversion->root) return false;
  // Every instance is written out: a model past the instancing budget
  // would write without end.
  if (dvfInstancesCheck(conversion->root) != 0) return false;
  dpswWriter w;
  w.conversion = conversion;
  w.options = options;
  // On failure the caller's string is left as it was, because the text is moved out only after the
  // whole tree has been written.
  if (!dpswComponentWrite(&w, conversion->root, nullptr, 1)) return false;
  *out = std::move(w.text);
  return true;
}

int dpswWrite(const dvfFile* conversion, const char* folder, const dpswOptions& options) {
  std::string text;
  if (!dpswText(conversion, options, &text)) return 0;
  char* path = dpgFileNameJoin(folder, "_ps", nullptr);
  const int saved = dwSaveIn(conversion, folder, path, text.data(), text.size());
  if (saved != 0) dpgError(11223, 1, "Failed to open [%s] for writing\n", path);
  free(path);
  // Turns the save result, where 0 means success, into this function's 1 for written.
  return saved == 0 ? 1 : 0;
}
