// dasxmlwrite.cpp: the Author State XML writer (see dasxmlwrite.h).
#include "viz/viz_adapters/src/lodex/writers/asxml/dasxmlwrite.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unordered_set>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgcharset.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgfilename.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/libdgl/dmdquaternion.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfauthorstate.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/writers/common/dwsave.h"
#include "viz/viz_adapters/src/lodex/writers/common/dwtext.h"

namespace {

// Turns an Author State document into XML text and saves it. dasTreeWrite walks the assembly tree
// and hands each entry that has a document to dasFileWrite, which gets the complete text from
// dasDocumentText before it tries to save. dasDocumentText fixes the dialect once from the file
// type; the item and prop writers then recurse over one shared text buffer, two spaces deeper per
// level. Texts from the scene enter that buffer through dasTextWrite, so the escaping sits in one
// place.
constexpr double kDegrees = 57.29577951308232;

// Indexed by file type, 1 to 7; the null entry stands for a type not set, which dasDocumentText
// refuses before it looks here.
const char* const kPrefixes[8] = {nullptr, "grp", "ads", "mvs", "mes", "mar", "msc", "msq"};
// Indexed by item type, 1 to 6; dasItemsWrite rejects 0 and anything above 6 before the lookup.
const char* const kItemNames[7] = {nullptr, "set", "key", "shot", "take", "scene", "movie"};
// Indexed by the render mode taken from a prop's flags. That field is three bits wide and can hold
// 6 or 7, so callers check the range first.
const char* const kRenderModes[6] = {nullptr, "shaded", "transparent", "wireframe", "wireframe_hlr",
                                     "wireframe_hlg"};

// The state of one document's writing, passed down through the writers: the text so far and the
// dialect, which must be set before the first item is written.
struct Out {
  std::string text;
  bool oldDialect = false;

  // `n` must not be negative: the cast to size_t would turn it into a huge count.
  void Indent(int n) { text.append(size_t(n), ' '); }
};

// The length of the UTF-8 sequence at p (at most `left` bytes), 0 when it
// is not one.
size_t Utf8Length(const unsigned char* p, size_t left) {
  // The lead byte gives the length and its own payload bits; each further byte adds six. For C3
  // A9, n is 2 and c starts as 3, then (3 << 6) | 0x29 gives 0xE9. The caller must have at least
  // one byte left, since p[0] is read unchecked.
  size_t n;
  uint32_t c;
  if (p[0] < 0x80) return 1;
  if ((p[0] & 0xE0) == 0xC0) n = 2, c = p[0] & 0x1F;
  else if ((p[0] & 0xF0) == 0xE0) n = 3, c = p[0] & 0x0F;
  else if ((p[0] & 0xF8) == 0xF0) n = 4, c = p[0] & 0x07;
  else return 0;
  // Must come before the loop, which would otherwise read past the end of a text cut inside a
  // sequence.
  if (n > left) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    c = (c << 6) | (p[i] & 0x3F);
  }
  // The smallest code point that needs each length. C0 80 decodes to 0, below 0x80, and is refused
  // as an overlong form.
  static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  // Surrogates, FFFE and FFFF are refused too, as XML does not allow them as characters even when
  // their bytes are well formed.
  if (c < kMin[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF) return 0;
  return n;
}

// The escaped UTF-8 form of a text of the data character set.
void dasTextWrite(Out* out, const std::string& text, bool attribute) {
  // The text is passed as a C string, so it ends at its first zero byte. A null result is written
  // as an empty text.
  const char* utf8 = dpgCharSetToUtf8(dpgLanguages.dataCharSet, text.c_str(), nullptr);
  const auto* p = reinterpret_cast<const unsigned char*>(utf8 ? utf8 : "");
  size_t left = std::strlen(reinterpret_cast<const char*>(p));
  while (left) {
    const unsigned char c = *p;
    size_t n = 1;
    switch (c) {
      // XML parsers turn a raw line feed or tab inside an attribute into a space, and a raw
      // carriage return into a line feed. Character references keep them.
      case '\n': out->text += attribute ? "&#10;" : "<br/>"; break;
      case '\r': out->text += "&#13;"; break;
      case '\t': out->text += attribute ? "&#9;" : "\t"; break;
      case '"': out->text += "&quot;"; break;
      case '&': out->text += "&amp;"; break;
      case '<': out->text += "&lt;"; break;
      case '>': out->text += "&gt;"; break;
      default:
        n = c < 0x20 ? 0 : Utf8Length(p, left);
        // Only one byte is dropped for a bad sequence, so the scan picks up again at the next one.
        // In E2 82 followed by a quote, both bytes become '?' and the quote is still escaped;
        // skipping three bytes would swallow it.
        if (n == 0) {
          out->text += '?';
          n = 1;
        } else {
          out->text.append(reinterpret_cast<const char*>(p), n);
        }
    }
    p += n;
    left -= n;
  }
}

// Only the value is escaped; `name` goes in as it is and must be a valid XML name, which the
// literals passed here are.
void dasTextAttrWrite(Out* out, const char* name, const std::string& value) {
  dwAppendf(&out->text, " %s=\"", name);
  dasTextWrite(out, value, true);
  out->text += '"';
}

// "%f" gives six decimals, so a value such as 0.0000001 is written as 0.000000.
void dasFloatAttrWrite(Out* out, const char* name, double value) { dwAppendf(&out->text, " %s=\"%f\"", name, value); }

void dasBoolAttrWrite(Out* out, const char* name, bool value) {
  dwAppendf(&out->text, " %s=\"%s\"", name, value ? "true" : "false");
}

void Xyz(Out* out, int indent, const char* element, const double v[3]) {
  out->Indent(indent);
  dwAppendf(&out->text, "<%s", element);
  dasFloatAttrWrite(out, "x", v[0]);
  dasFloatAttrWrite(out, "y", v[1]);
  dasFloatAttrWrite(out, "z", v[2]);
  out->text += "/>\n";
}

// An orientation quaternion as axis and angle in degrees.
void AxisAngle(Out* out, const double q[4]) {
  // q[3] is the scalar part. A quaternion (0, 0, 0.7071, 0.7071) gives the axis z and an angle of
  // pi/2, written as a="90.000000". The caller opens and closes the element around these four
  // attributes.
  double axis[3], angle;
  dmdQuaternionToAxisAngle(q, axis, &angle);
  dasFloatAttrWrite(out, "x", axis[0]);
  dasFloatAttrWrite(out, "y", axis[1]);
  dasFloatAttrWrite(out, "z", axis[2]);
  dasFloatAttrWrite(out, "a", angle * kDegrees);
}

void dasViewsWrite(Out* out, int indent, const std::vector<dvfAsView>& views) {
  const char* element = out->oldDialect ? "camera" : "view";
  for (const dvfAsView& v : views) {
    out->Indent(indent);
    dwAppendf(&out->text, "<%s", element);
    if (!v.id.empty()) dasTextAttrWrite(out, "id", v.id);
    if (!v.name.empty()) dasTextAttrWrite(out, "name", v.name);
    // A view is orthographic only when its type is set and the perspective bit is clear; one with
    // no type set is written as perspective.
    const bool ortho = (v.flags & DVF_AS_VIEW_TYPE) && !(v.flags & DVF_AS_VIEW_PERSPECTIVE);
    dasTextAttrWrite(out, "type", ortho ? "orthographic" : "perspective");
    if (v.flags & DVF_AS_VIEW_PREFERRED) dasBoolAttrWrite(out, "preferred", true);
    // The three flags tested here must match the child elements below: one missing from this test
    // would be lost from a view that has nothing else.
    if (!(v.flags & (DVF_AS_VIEW_ORIENTATION | DVF_AS_VIEW_PAN | DVF_AS_VIEW_VIEWPORT))) {
      out->text += "/>\n";
      continue;
    }
    out->text += ">\n";
    if (v.flags & DVF_AS_VIEW_ORIENTATION) {
      out->Indent(indent + 2);
      out->text += "<orientation";
      AxisAngle(out, v.orientation);
      out->text += "/>\n";
    }
    if (v.flags & DVF_AS_VIEW_PAN) {
      out->Indent(indent + 2);
      out->text += "<pan";
      dasFloatAttrWrite(out, "x", v.pan[0]);
      dasFloatAttrWrite(out, "y", v.pan[1]);
      out->text += "/>\n";
    }
    if (v.flags & DVF_AS_VIEW_VIEWPORT) {
      out->Indent(indent + 2);
      out->text += "<viewport";
      dasFloatAttrWrite(out, "w", v.viewport[0]);
      dasFloatAttrWrite(out, "h", v.viewport[1]);
      out->text += "/>\n";
    }
    out->Indent(indent);
    dwAppendf(&out->text, "</%s>\n", element);
  }
}

void dasLayersWrite(Out* out, int indent, const std::vector<dvfAsLayer>& layers) {
  for (const dvfAsLayer& l : layers) {
    out->Indent(indent);
    out->text += "<layer";
    dasTextAttrWrite(out, "name", l.name);
    const struct {
      const char* name;
      uint8_t state;
    } states[4] = {{"self", l.self}, {"self_force", l.selfForce}, {"child", l.child}, {"child_force", l.childForce}};
    // State 0 means not set and writes no attribute; 2 is "on" and any other value "off".
    for (const auto& s : states)
      if (s.state) dasTextAttrWrite(out, s.name, s.state == 2 ? "on" : "off");
    out->text += "/>\n";
  }
}

void dasSectionsWrite(Out* out, int indent, const std::vector<dvfAsSection>& sections) {
  for (const dvfAsSection& s : sections) {
    // A section without a name or marked as excluded leaves no trace in the file and is not
    // reported.
    if (s.name.empty() || s.excluded) continue;
    out->Indent(indent);
    out->text += "<section";
    dasTextAttrWrite(out, "name", s.name);
    dasTextAttrWrite(out, "type", "plane");
    // Bit 0 is self and bit 1 is child. Both attributes are written even when false, so flags of 2
    // give self="false" child="true".
    dasBoolAttrWrite(out, "self", s.flags & 1);
    dasBoolAttrWrite(out, "child", s.flags & 2);
    out->text += ">\n";
    Xyz(out, indent + 2, "point", s.point);
    Xyz(out, indent + 2, "x_axis", s.xAxis);
    Xyz(out, indent + 2, "y_axis", s.yAxis);
    out->Indent(indent);
    out->text += "</section>\n";
  }
}

void dasPmiWrite(Out* out, int indent, const std::vector<std::string>& pmi) {
  for (const std::string& id : pmi) {
    if (id.empty()) continue;
    out->Indent(indent);
    out->text += "<pmi";
    dasTextAttrWrite(out, "id", id);
    out->text += "/>\n";
  }
}

void dasScriptsWrite(Out* out, int indent, const std::vector<dvfAsScript>& scripts) {
  for (const dvfAsScript& s : scripts) {
    // A script without bodies writes nothing to the text, only a printed note; dasItemsWrite
    // relies on that when it closes an empty item.
    if (s.bodies.empty()) {
      dpgPrint("Author state Script found with no body\n");
      continue;
    }
    out->Indent(indent);
    out->text += "<script";
    if (!s.id.empty()) dasTextAttrWrite(out, "id", s.id);
    out->text += ">\n";
    for (const dvfAsScriptBody& b : s.bodies) {
      out->Indent(indent + 2);
      out->text += "<body";
      if (!b.language.empty()) dasTextAttrWrite(out, "language", b.language);
      if (b.preferred) dasBoolAttrWrite(out, "preferred", true);
      out->text += ">";
      // No line break or indent is put around the text, as it would become part of the script.
      dasTextWrite(out, b.text, false);
      out->text += "</body>\n";
    }
    out->Indent(indent);
    out->text += "</script>\n";
  }
}

// True when the prop has nothing to put between its tags, so that dasPropWrite can close it at
// once. A new kind of child element needs its flag or list added here, or a prop with nothing else
// would lose it. The post-step flag is absent because it is only ever an attribute of the
// visibility element.
bool PropIsLeaf(const dvfAsProp& p) {
  const uint32_t settings = DVF_AS_POSITION_DEFAULT | DVF_AS_POSITION | DVF_AS_SCALE_DEFAULT | DVF_AS_SCALE |
                            DVF_AS_ORIENTATION_DEFAULT | DVF_AS_ORIENTATION | DVF_AS_SELF_VISIBILITY |
                            DVF_AS_CHILD_VISIBILITY | (7u << DVF_AS_SELF_RENDER_SHIFT) |
                            (7u << DVF_AS_CHILD_RENDER_SHIFT);
  return !(p.flags & settings) && p.shapeSource.empty() && p.children.empty() && p.views.empty() &&
         p.layers.empty() && p.sections.empty() && p.pmi.empty();
}

// Declared ahead because dasPropWrite and dasPropsWrite call each other, one level of the prop
// tree at a time.
void dasPropsWrite(Out* out, int indent, const std::vector<dvfAsProp>& props);

void dasPropWrite(Out* out, int indent, const dvfAsProp& p) {
  const char* element = out->oldDialect ? "prop" : "component";
  out->Indent(indent);
  dwAppendf(&out->text, "<%s", element);
  if (!p.id.empty()) dasTextAttrWrite(out, "id", p.id);
  if (!p.name.empty()) dasTextAttrWrite(out, "name", p.name);
  if (PropIsLeaf(p)) {
    out->text += "/>\n";
    return;
  }
  out->text += ">\n";
  const int in = indent + 2;
  const uint32_t f = p.flags;
  // When both the default flag and the value flag are set, the default wins and the numbers are
  // not written. Orientation and scale below follow the same rule.
  if (f & (DVF_AS_POSITION_DEFAULT | DVF_AS_POSITION)) {
    out->Indent(in);
    out->text += "<position";
    if (f & DVF_AS_POSITION_DEFAULT) {
      dasBoolAttrWrite(out, "default", true);
    } else {
      dasFloatAttrWrite(out, "x", p.position[0]);
      dasFloatAttrWrite(out, "y", p.position[1]);
      dasFloatAttrWrite(out, "z", p.position[2]);
    }
    out->text += "/>\n";
  }
  if (f & (DVF_AS_ORIENTATION_DEFAULT | DVF_AS_ORIENTATION)) {
    out->Indent(in);
    out->text += "<orientation";
    if (f & DVF_AS_ORIENTATION_DEFAULT)
      dasBoolAttrWrite(out, "default", true);
    else
      AxisAngle(out, p.orientation);
    out->text += "/>\n";
  }
  if (f & (DVF_AS_SCALE_DEFAULT | DVF_AS_SCALE)) {
    out->Indent(in);
    out->text += "<scale";
    if (f & DVF_AS_SCALE_DEFAULT) {
      // Equal factors shrink to one attribute: (2, 2, 2) gives s="2.000000", while (1, 1, 3) gives
      // x, y and z. The comparison is exact, so factors that differ only beyond the printed
      // decimals still take the long form.
      dasBoolAttrWrite(out, "default", true);
    } else if (p.scale[0] == p.scale[1] && p.scale[0] == p.scale[2]) {
      dasFloatAttrWrite(out, "s", p.scale[0]);
    } else {
      dasFloatAttrWrite(out, "x", p.scale[0]);
      dasFloatAttrWrite(out, "y", p.scale[1]);
      dasFloatAttrWrite(out, "z", p.scale[2]);
    }
    out->text += "/>\n";
  }
  // Mode 0 is not set, and 6 and 7 have no name; the tests below leave all three out, which also
  // keeps the index inside kRenderModes.
  const unsigned selfMode = (f >> DVF_AS_SELF_RENDER_SHIFT) & 7, childMode = (f >> DVF_AS_CHILD_RENDER_SHIFT) & 7;
  if (!out->oldDialect) {
    if (f & (DVF_AS_SELF_VISIBILITY | DVF_AS_CHILD_VISIBILITY)) {
      out->Indent(in);
      out->text += "<visible";
      if (f & DVF_AS_SELF_VISIBILITY) dasBoolAttrWrite(out, "self", f & DVF_AS_SELF_VISIBLE);
      if (f & DVF_AS_CHILD_VISIBILITY) dasBoolAttrWrite(out, "child", f & DVF_AS_CHILD_VISIBLE);
      if (f & DVF_AS_POST_STEP) dasBoolAttrWrite(out, "post_step", true);
      out->text += "/>\n";
    }
    if ((selfMode && selfMode <= 5) || (childMode && childMode <= 5)) {
      out->Indent(in);
      out->text += "<render_mode";
      if (selfMode && selfMode <= 5) dasTextAttrWrite(out, "self", kRenderModes[selfMode]);
      if (childMode && childMode <= 5) dasTextAttrWrite(out, "child", kRenderModes[childMode]);
      out->text += "/>\n";
    }
    if (!p.shapeSource.empty()) {
      out->Indent(in);
      out->text += "<shape_source";
      dasTextAttrWrite(out, "file_name", p.shapeSource);
      out->text += "/>\n";
    }
  } else {
    // The old dialect hangs everything on the self setting: a child visibility or child render
    // mode without its self counterpart is not written.
    if (f & DVF_AS_SELF_VISIBILITY) {
      out->Indent(in);
      out->text += "<visible";
      dasBoolAttrWrite(out, "value", f & DVF_AS_SELF_VISIBLE);
      // The two bits have different values, so each is reduced to true or false before they are
      // compared. Both clear counts as agreement: a hidden prop with hidden children recurses.
      const bool agree = !(f & DVF_AS_SELF_VISIBLE) == !(f & DVF_AS_CHILD_VISIBLE);
      if ((f & DVF_AS_CHILD_VISIBILITY) && agree) dasBoolAttrWrite(out, "recurse", true);
      if (f & DVF_AS_POST_STEP) dasTextAttrWrite(out, "imode", "poststep");
      out->text += "/>\n";
    }
    if (selfMode && selfMode <= 5) {
      out->Indent(in);
      out->text += "<style";
      dasTextAttrWrite(out, "rendermode", kRenderModes[selfMode]);
      out->text += "/>\n";
    }
    if (!p.shapeSource.empty()) {
      out->Indent(in);
      out->text += "<shapesource";
      dasTextAttrWrite(out, "url", p.shapeSource);
      out->text += "/>\n";
    }
  }
  dasViewsWrite(out, in, p.views);
  dasLayersWrite(out, in, p.layers);
  dasSectionsWrite(out, in, p.sections);
  dasPmiWrite(out, in, p.pmi);
  dasPropsWrite(out, in, p.children);
  out->Indent(indent);
  dwAppendf(&out->text, "</%s>\n", element);
}

void dasPropsWrite(Out* out, int indent, const std::vector<dvfAsProp>& props) {
  for (const dvfAsProp& p : props) dasPropWrite(out, indent, p);
}

void dasItemsWrite(Out* out, int indent, const std::vector<dvfAsItem>& items) {
  for (const dvfAsItem& item : items) {
    if (item.type == 0) {
      dpgError(11075, 1, "Author State item type has not been set\n");
      continue;
    }
    if (item.type > 6) {
      dpgError(11076, 1, "Unknown Author State item type (%d)\n", item.type);
      continue;
    }
    // Reached only with a type from 1 to 6, so the lookup stays inside the table and never yields
    // null.
    const char* element = kItemNames[item.type];
    out->Indent(indent);
    dwAppendf(&out->text, "<%s", element);
    if (!item.id.empty()) dasTextAttrWrite(out, "id", item.id);
    if (!item.name.empty()) dasTextAttrWrite(out, "name", item.name);
    if (!item.pmiVisibility.empty()) dasTextAttrWrite(out, "pmiVisibility", item.pmiVisibility);
    if (!item.useId.empty()) dasTextAttrWrite(out, "useid", item.useId);
    if (item.flags & DVF_AS_ITEM_PREFERRED) dasBoolAttrWrite(out, "preferred", true);
    if (item.flags & DVF_AS_ITEM_DISABLED) dasBoolAttrWrite(out, "disabled", true);
    // The attribute depends on type and flag: a relative key at 50 gives time="50%", an absolute
    // one time="50.000000", and an absolute shot gives a duration. Other combinations are warned
    // about, but the item is still written without its time.
    if (item.flags & DVF_AS_ITEM_TIME) {
      const bool absolute = item.flags & DVF_AS_ITEM_ABSOLUTE;
      if (item.type == DVF_AS_KEY && !absolute)
        dwAppendf(&out->text, " time=\"%g%%\"", item.time);
      else if (item.type == DVF_AS_KEY)
        dasFloatAttrWrite(out, "time", item.time);
      else if (item.type == DVF_AS_SHOT && absolute)
        dasFloatAttrWrite(out, "duration", item.time);
      else
        dpgWarning(1, "Unexpected time setting on Author State item type (%d)\n", item.type);
    }
    if (item.flags & DVF_AS_ITEM_COST) dasFloatAttrWrite(out, "cost", item.cost);
    bool scripts = false;  // a script without bodies is not written
    for (const dvfAsScript& script : item.scripts) scripts = scripts || !script.bodies.empty();
    if (!scripts && item.props.empty() && item.children.empty()) {
      // Here no script has a body, so this call only prints the notes about them. It adds no text,
      // which matters because the start tag is still open.
      dasScriptsWrite(out, indent + 2, item.scripts);
      out->text += "/>\n";
      continue;
    }
    out->text += ">\n";
    dasScriptsWrite(out, indent + 2, item.scripts);
    dasPropsWrite(out, indent + 2, item.props);
    dasItemsWrite(out, indent + 2, item.children);
    out->Indent(indent);
    dwAppendf(&out->text, "</%s>\n", element);
  }
}

}  // namespace

// `out` is assigned only on success, so a refused document leaves the caller's text as it was.
bool dasDocumentText(const dvfAsDocument& document, std::string* out) {
  if (document.fileType == 0 || document.fileType > 7) {
    dpgError(11077, 1, "Author State file type has not been set\n");
    return false;
  }
  Out o;
  o.oldDialect = document.fileType <= 2;
  const char* prefix = kPrefixes[document.fileType];
  o.text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  // The root declares a prefix but is itself written without one, as are the elements below it.
  // Type 1 declares xmlns:grp, with the fixed base followed by "grp" as its value.
  dwAppendf(&o.text, "<hna xmlns:%s=\"%s%s\" version=\"2.0\">\n", prefix, kDasNamespaceBase, prefix);
  dasItemsWrite(&o, 2, document.items);
  o.text += "</hna>\n";
  *out = std::move(o.text);
  return true;
}

// The file name is text[1] of the entry, with backslashes taken as folder separators. The
// component is not used.
int dasFileWrite(const dvfFile* conversion, const dvfAssembly*, const dvfAuthorState* entry, const char* folder) {
  if (!entry || !entry->document) return dpgError(11078, 1, "AS File is NULL - cannot write\n");
  std::string name = entry->text[1] ? entry->text[1] : "";
  for (char& c : name)
    if (c == '\\') c = '/';
  std::string text;
  // The text is complete before any save is tried, so a refused document creates no file.
  if (!dasDocumentText(*entry->document, &text)) return -1;
  char* path = dpgFileNameJoin(folder, name.c_str(), nullptr);
  // A null or empty name skips the save and fails with 11079, as it would leave only the folder as
  // the target.
  const int saved = name.empty() ? -1 : dwSaveIn(conversion, folder, path, text.data(), text.size());
  if (saved != 0) dpgError(11079, 1, "Failed to open [%s] for writing\n", path);
  free(path);
  return saved == 0 ? 0 : -1;
}

// Uses its own stack instead of recursion, so a deep tree cannot exhaust the call stack. A null
// root writes nothing and returns 0.
int dasTreeWrite(const dvfFile* conversion, const dvfAssembly* root, const char* folder) {
  int result = 0;
  std::unordered_set<const dvfAssembly*> seen;
  std::vector<const dvfAssembly*> stack(1, root);
  while (!stack.empty()) {
    const dvfAssembly* node = stack.back();
    stack.pop_back();
    // Drops the null pointers that the pushes below let through, and nodes already visited. A
    // component shared by several instances is written once, and a loop in the links would still
    // end.
    if (!node || !seen.insert(node).second) continue;
    for (const dvfAuthorState* s = node->authorStates; s; s = s->next)
      if (s->document && dasFileWrite(conversion, node, s, folder) != 0) result = -1;
    stack.push_back(node->subAssembly);
    for (const dvfAssembly* c = node->firstChild; c; c = c->next) stack.push_back(c);
  }
  return result;
}

// tm_year counts from 1900 and tm_mon from 0, hence the two additions. The fourteen digits and the
// closing zero fit well inside the buffer, and strdup makes the copy that the caller frees.
char* dasTimeStamp() {
  const time_t now = time(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                t.tm_min, t.tm_sec);
  return strdup(text);
}
