// dhnsascii.cpp: HNS records in the ascii form, both directions.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "viz/viz_adapters/src/lodex/framework/dfu/dfufile.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dxml/dxmltoken.h"
#include "viz/viz_adapters/src/lodex/libdhn/dhnsrecord.h"

namespace {

// Elements nest at most four deep in a sound file; deeper nesting is
// refused rather than followed down the stack.
constexpr int kMaxDepth = 16;

// Passes over an element whose start token is the current one, with all it contains. depth counts
// the starts still open below it, so in <a><b></b></a> the end of b only brings depth back to 0
// and the end of a finishes. Only that last end is checked against the starting name. False means
// the file ended or broke off first, or that the names differ.
bool SkipElement(dfuFile* f) {
  const int start = f->xmlId;
  long depth = 0;
  for (;;) {
    const int k = dxmlNext(f);
    if (k == DXML_ERROR || k == DXML_EOF) {
      dxmlReportUnexpected(f, 0, 0);
      return false;
    }
    if (k == DXML_START) ++depth;
    if (k == DXML_END) {
      if (depth > 0) {
        --depth;
        continue;
      }
      if (f->xmlId != start) {
        dxmlReportUnexpected(f, DXML_END, start);
        return false;
      }
      return true;
    }
  }
}

// Comma-separated decimal numbers, each starting with a digit, '-' or '.'.
bool ReadNumbers(const char* text, int count, std::vector<double>* out, int line) {
  // Reads up to count numbers and ignores what follows them. Too few is an error, and out then
  // holds the ones that were read.
  out->clear();
  const char* p = text;
  for (int i = 0; i < count; ++i) {
    while (*p == ' ' || *p == '\t') ++p;
    // Keeps strtod from accepting words such as "inf" or "nan" and a leading '+'. A form like
    // "-inf" gets past this test and is stopped by the isfinite check below, as is an overflowing
    // "1e999".
    if (!((*p >= '0' && *p <= '9') || *p == '-' || *p == '.')) break;
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    if (!std::isfinite(v)) break;  // no placement or colour is infinite
    out->push_back(v);
    p = end;
    while (*p == ' ' || *p == '\t') ++p;
    // The comma is optional, so "1 2 3" reads the same as "1,2,3".
    if (*p == ',') ++p;
  }
  if (int(out->size()) < count) {
    dpgError(11214, 1, "Failed to read %d floating point numbers from attribute value on line %d\n", count, line);
    return false;
  }
  return true;
}

// Stores the current attribute in the field of def that carries its id. False is kept for numbers
// that cannot be read; an attribute the record does not have is reported and reading goes on.
bool SetAttribute(dfuFile* f, const dhnsRecordDef* def, dhnsRecord* rec) {
  const char* text = f->tokenText ? f->tokenText : "";
  for (int i = 0; i < kDhnsMaxFields && def->fields[i].kind; ++i) {
    const dhnsFieldDef& fd = def->fields[i];
    // Attribute id 0 marks a field without an ascii form, so it must not match any token.
    if (fd.attribute != f->xmlId || fd.attribute == 0) continue;
    dhnsValue& v = rec->fields[i];
    switch (fd.kind) {
      case DHNS_FIELD_UINT:
      case DHNS_FIELD_UNIT:
        // Text without leading digits reads as 0. Integers are kept as doubles so that all numeric
        // kinds share one vector.
        v.numbers.assign(1, double(std::strtoul(text, nullptr, 10)));
        break;
      case DHNS_FIELD_TEXT:
        v.text = text;
        break;
      case DHNS_FIELD_F32:
      case DHNS_FIELD_F64:
      case DHNS_FIELD_ROTATION:
        if (!ReadNumbers(text, fd.count, &v.numbers, f->lineNumber)) return false;
        break;
      case DHNS_FIELD_FLAG:
        // Any other value leaves the field absent, returning before present and the flag bit are
        // set.
        if (std::strcmp(text, "true") != 0) return true;
        break;
      case DHNS_FIELD_LIST_COUNT:
        v.numbers.assign(1, double(std::strtoul(text, nullptr, 10)));
        break;
      case DHNS_FIELD_TEXT_LIST: {
        // Taken while the count given before them allows.
        size_t allowed = 0;
        // Looks up the count attribute of the same record. It has to come before the entries: with
        // no count yet, allowed stays 0 and every entry is dropped, and with a count of 2 a third
        // entry is ignored.
        for (int j = 0; j < kDhnsMaxFields && def->fields[j].kind; ++j)
          if (def->fields[j].kind == DHNS_FIELD_LIST_COUNT && rec->fields[j].present)
            allowed = size_t(rec->fields[j].numbers[0]);
        if (v.list.size() >= allowed) return true;
        v.list.push_back(text);
        break;
      }
    }
    v.present = true;
    // Sets the same bit that the binary form uses to announce the field. A field that depends on
    // the first one being 1 has no bit of its own.
    if (fd.flag != kDhnsWhenFirstIsOne) rec->flags |= fd.flag;
    return true;
  }
  dxmlReportUnexpected(f, 0, 0);
  return true;
}

// Reads the attributes and children of an element whose start token has just been taken, and
// returns true at its own end tag. Children are read by recursion, so each call consumes exactly
// one element.
bool ReadElement(dfuFile* f, const dhnsRecordDef* def, int depth, dhnsRecord* rec) {
  rec->id = def->id;
  // Here at is a line number; records from the binary form carry a position in the data instead.
  rec->at = f->lineNumber;
  for (;;) {
    const int k = dxmlNext(f);
    if (k == DXML_ERROR || k == DXML_EOF) {
      if (k == DXML_EOF) dxmlReportUnexpected(f, DXML_END, def->element);
      return false;
    }
    if (k == DXML_TEXT) continue;
    if (k == DXML_ATTRIBUTE) {
      if (!SetAttribute(f, def, rec)) return false;
      continue;
    }
    if (k == DXML_END) {
      if (f->xmlId == def->element) return true;
      dxmlReportUnexpected(f, DXML_END, def->element);
      return false;
    }
    const dhnsRecordDef* child = dhnsRecordFindElement(f->xmlId);
    // A child is followed only if it is a known element, is not itself a section, is within the
    // depth limit and is allowed in this parent. Otherwise it is reported and skipped whole, and
    // the rest of the parent is still read.
    if (!child || child->id <= DHNS_SECTION_PROPERTIES || depth >= kMaxDepth || !dhnsRecordFitsIn(def->id, child->id)) {
      dxmlReportUnexpected(f, 0, 0);
      if (!SkipElement(f)) return false;
      continue;
    }
    dhnsRecord c;
    if (!ReadElement(f, child, depth + 1, &c)) return false;
    // Added only once it is complete; a failed child ends the whole read before this point.
    rec->children.push_back(std::move(c));
  }
}

// Collects one name for each internal section in order, pushing an empty string where there is no
// description. The position in the list is what later ties a name to its section, so no internal
// entry may be left out.
bool ReadIndex(dfuFile* f, dhnsDocument* doc) {
  for (;;) {
    const int k = dxmlNext(f);
    if (k == DXML_ERROR || k == DXML_EOF) return false;
    if (k == DXML_END) return true;
    if (k != DXML_START) continue;
    if (f->xmlId != DHNS_E_INTERNAL_SECTION) {
      // An external section adds no name: it has no element in this file to be matched with.
      if (f->xmlId == DHNS_E_EXTERNAL_SECTION) dpgWarning(2, "Skipping token <%s>\n", dxmlTokenName(f));
      else dxmlReportUnexpected(f, 0, 0);
      if (!SkipElement(f)) return false;
      continue;
    }
    std::string name;
    for (;;) {
      const int a = dxmlNext(f);
      if (a == DXML_ATTRIBUTE) {
        if (f->xmlId == DHNS_A_DESCRIPTION) name = f->tokenText ? f->tokenText : "";
        continue;
      }
      // An entry may hold only attributes and text; a nested element or a broken token ends the
      // read of the index.
      if (a == DXML_END && f->xmlId == DHNS_E_INTERNAL_SECTION) break;
      if (a == DXML_TEXT) continue;
      dxmlReportUnexpected(f, DXML_END, DHNS_E_INTERNAL_SECTION);
      return false;
    }
    doc->names.push_back(name);
  }
}

}  // namespace

bool dhnsAsciiParse(const char* path, bool skipProperties, dhnsDocument* doc) {
  dfuFile* f = dxmlOpen(path, nullptr, 0, dhnsTokenTable());
  if (!f) {
    dpgError(11210, 1, "Failed to open ascii HNS file [%s]\n", path);
    return false;
  }
  std::vector<std::string> indexNames;
  doc->names.swap(indexNames);
  // From here on failures are carried in ok instead of returning, so that the file is closed at
  // the single exit below.
  bool ok = dxmlNext(f) == DXML_START && f->xmlId == DHNS_E_HN_FILE;
  if (!ok) {
    // Not an HNS file: what it lacked was no HNS data.
    dpgClearCutShort();
    dxmlReportUnexpected(f, DXML_START, DHNS_E_HN_FILE);
  }
  std::string type, version;
  int k = 0;
  // Leaves the first token that is not an attribute in k; the section loop starts with it instead
  // of fetching another, which would lose the first child.
  while (ok && (k = dxmlNext(f)) == DXML_ATTRIBUTE) {
    if (f->xmlId == DHNS_A_TYPE) type = f->tokenText ? f->tokenText : "";
    else if (f->xmlId == DHNS_E_VERSION) version = f->tokenText ? f->tokenText : "";
  }
  if (ok && type != "HNS") {
    dpgError(11211, 1, "File [%s] is of type \"%s\", expecting a HNS file\n", path, type.c_str());
    ok = false;
  }
  // Only the major part, the first two characters, decides whether the file is accepted. A missing
  // version is refused too.
  if (ok && version.compare(0, 2, "02") != 0 && version.compare(0, 2, "03") != 0) {
    dpgError(11212, 1, "File [%s] is of version \"%s\", this parser supports up to version \"%s\"\n", path,
             version.c_str(), "0202");
    ok = false;
  }
  // Compares the minor part alone: "0203" gets the warning, "0301" does not.
  if (ok && version.size() >= 4 && version.compare(2, 2, "02") > 0)
    dpgWarning(1, "Minor version of HNS file [%s] is greater than supported version - read may be incomplete\n",
               path);
  doc->version = version.compare(0, 2, "02") == 0 ? 202 : 301;
  std::vector<std::string> names;
  size_t sectionNumber = 0;
  bool structure = false;
  // The token after the root's attributes is its first child or its end.
  for (bool first = true; ok; first = false) {
    if (!first) k = dxmlNext(f);
    if (k == DXML_TEXT) continue;
    if (k == DXML_END && f->xmlId == DHNS_E_HN_FILE) break;
    if (k != DXML_START) {
      dxmlReportUnexpected(f, DXML_END, DHNS_E_HN_FILE);
      ok = false;
      break;
    }
    if (f->xmlId == DHNS_E_SECTION_INDEX) {
      ok = ReadIndex(f, doc);
      indexNames = doc->names;
      doc->names.clear();
      continue;
    }
    // Counts skipped sections as well, because the index lists them. If the index names A, B and C
    // and the second section is skipped, the other two take numbers 0 and 2 and so get A and C.
    const size_t number = sectionNumber++;
    // Ids 3 and 4 are the two section elements that are read; 4 is the one that skipProperties
    // leaves out.
    const bool section = f->xmlId == 3 || f->xmlId == 4;
    if (!section || (f->xmlId == 4 && skipProperties)) {
      if (!section) dxmlReportUnexpected(f, 0, 0);
      ok = SkipElement(f);
      continue;
    }
    dhnsRecord rec;
    ok = ReadElement(f, dhnsRecordFindElement(f->xmlId), 1, &rec);
    structure = structure || rec.id == DHNS_SECTION_STRUCTURE;
    // Done even when the element was cut short, so the contents of doc count only if the function
    // returns true.
    doc->sections.push_back(std::move(rec));
    names.push_back(number < indexNames.size() ? indexNames[number] : "");
  }
  // One name for each entry of sections, in the same order, empty where the index gave none.
  doc->names = names;
  dfuFileClose(f);
  return ok;
}

// ---- writing ------------------------------------------------------------------------

namespace {

// Escapes text for a double-quoted attribute, so a"b becomes a&quot;b. Line breaks are written as
// character references because standard XML turns a raw one inside an attribute into a space.
void Escaped(std::string* out, const std::string& text) {
  for (char c : text) {
    switch (c) {
      case '"': *out += "&quot;"; break;
      case '&': *out += "&amp;"; break;
      case '<': *out += "&lt;"; break;
      case '\n': *out += "&#10;"; break;
      case '\r': *out += "&#13;"; break;
      default: *out += c;
    }
  }
}

// The reverse lookup, from id to spelling. If several entries share an id, the first is used.
const char* TokenText(int id) {
  for (const dxmlToken* t = dhnsTokenTable(); t->text; ++t)
    if (t->id == id) return t->text;
  return "?";
}

void Attribute(std::string* out, int id, const std::string& value) {
  *out += ' ';
  *out += TokenText(id);
  *out += "=\"";
  Escaped(out, value);
  *out += '"';
}

void WriteElement(std::string* out, const dhnsRecord& rec, int depth) {
  const dhnsRecordDef* def = dhnsRecordFind(rec.id);
  const std::string indent(size_t(2 * depth), ' ');
  *out += indent + "<" + def->name;
  // Remembers the length just after the name; if it is unchanged at the end, no attribute was
  // written.
  const size_t named = out->size();
  for (int i = 0; i < kDhnsMaxFields && def->fields[i].kind; ++i) {
    const dhnsFieldDef& f = def->fields[i];
    const dhnsValue& v = rec.fields[i];
    // Absent fields leave no trace, and neither do those that exist only in the binary form.
    if (!v.present || f.attribute == 0) continue;
    char buf[48];
    std::string list;
    switch (f.kind) {
      case DHNS_FIELD_UINT:
      case DHNS_FIELD_UNIT:
        std::snprintf(buf, sizeof buf, "%u", v.numbers.empty() ? 0u : unsigned(v.numbers[0]));
        Attribute(out, f.attribute, buf);
        break;
      case DHNS_FIELD_TEXT:
        Attribute(out, f.attribute, v.text);
        break;
      case DHNS_FIELD_F32:
      case DHNS_FIELD_F64:
      case DHNS_FIELD_ROTATION:
        for (size_t k = 0; k < v.numbers.size(); ++k) {
          // Nine or more digits are spent only on 64-bit fields; rotations take the short form
          // whatever the document's version. The longest result fits easily in buf.
          std::snprintf(buf, sizeof buf, f.kind == DHNS_FIELD_F64 ? "%.16g" : "%.8g", v.numbers[k]);
          if (k) list += ',';
          list += buf;
        }
        Attribute(out, f.attribute, list);
        break;
      case DHNS_FIELD_FLAG:
        Attribute(out, f.attribute, "true");
        break;
      case DHNS_FIELD_TEXT_LIST:
        // The count first: a reader takes only as many as it says.
        for (int j = 0; j < kDhnsMaxFields && def->fields[j].kind; ++j)
          if (def->fields[j].kind == DHNS_FIELD_LIST_COUNT) {
            // Takes the number from the list itself and not from the stored count field, so the
            // two cannot disagree in the output.
            std::snprintf(buf, sizeof buf, "%zu", v.list.size());
            Attribute(out, def->fields[j].attribute, buf);
          }
        for (const std::string& t : v.list) Attribute(out, f.attribute, t);
        break;
      case DHNS_FIELD_LIST_COUNT:
        break;  // written with its list
    }
  }
  if (rec.children.empty()) {
    // A name followed straight by "/>" would be read as a name ending in '/'.
    *out += out->size() == named ? " />\n" : "/>\n";
    return;
  }
  *out += ">\n";
  for (const dhnsRecord& c : rec.children) WriteElement(out, c, depth + 1);
  *out += indent + "</" + def->name + ">\n";
}

}  // namespace

// Writes the index first and then the sections in the same order, since dhnsAsciiParse pairs names
// with sections by position. Any version other than 202 is written as 0301.
std::string dhnsAsciiBuild(const dhnsDocument& doc) {
  std::string out = doc.version == 202 ? "<HN_FILE type=\"HNS\" version=\"0202\">\n"
                                       : "<HN_FILE type=\"HNS\" version=\"0301\">\n";
  out += "  <section_index>\n";
  char buf[32];
  for (size_t k = 0; k < doc.sections.size(); ++k) {
    std::snprintf(buf, sizeof buf, "%d", doc.sections[k].id);
    out += "    <internal_section";
    Attribute(&out, DHNS_A_TYPE, buf);
    // An omitted description is read back as an empty name, so nothing is lost.
    if (k < doc.names.size() && !doc.names[k].empty()) Attribute(&out, DHNS_A_DESCRIPTION, doc.names[k]);
    out += "/>\n";
  }
  out += "  </section_index>\n";
  for (const dhnsRecord& rec : doc.sections) {
    const dhnsRecordDef* def = dhnsRecordFind(rec.id);
    // Sections are not passed to WriteElement: their own fields are not written, and an empty
    // section still gets separate start and end tags.
    out += std::string("  <") + def->name + ">\n";
    for (const dhnsRecord& c : rec.children) WriteElement(&out, c, 2);
    out += std::string("  </") + def->name + ">\n";
  }
  out += "</HN_FILE>\n";
  return out;
}
