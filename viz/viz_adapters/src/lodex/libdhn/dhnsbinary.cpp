// dhnsbinary.cpp: HNS records in the binary container, both directions.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/libdhn/dhnsrecord.h"
#include "viz/viz_adapters/src/lodex/libdhn/dhntag.h"

namespace {

// Records nest at most four deep (section, component, instance, override);
// deeper ones can only come from a broken file and are skipped.
constexpr int kMaxDepth = 8;

// What the field readers need from the whole file. symbols points at the table owned by
// dhnsBinaryParse, which fills it when it meets the symbol section, and version decides how wide
// rotations are.
struct Reading {
  const std::vector<std::string>* symbols;
  int version;
};

// Reads a text that is either a reference or spelled out, told apart by the lowest bit of its
// leading number. 7 is odd and means symbol 3; 6 is even and means that three bytes of text
// follow.
bool SymText(dhnCursor* d, const Reading& r, std::string* out, long at) {
  uint32_t v;
  if (!dhnVarUintRead(d, &v)) return false;
  out->clear();
  if (v & 1) {
    const uint32_t i = v >> 1;
    // A reference met before the symbol section has been read fails here as well, since the table
    // is still empty.
    if (i >= r.symbols->size()) {
      dpgError(11169, 1, "Symbol index %d out of range (%d)\n", int(i), int(r.symbols->size()));
      (void)at;
      return false;
    }
    *out = (*r.symbols)[i];
    return true;
  }
  const uint32_t n = v >> 1;
  // The length comes from the file, so it is checked against the bytes left before any are copied.
  if (!dhnCanRead(d, n, 1)) return false;
  out->assign(reinterpret_cast<const char*>(d->data + d->pos), n);
  d->pos += n;
  return true;
}

// Reads one field at the cursor and marks it present. The fields have no separators, so each kind
// must consume exactly its own bytes or the fields after it are read from the wrong place.
bool ReadField(dhnCursor* d, const Reading& r, const dhnsFieldDef& f, dhnsValue* v, long at) {
  uint32_t u;
  switch (f.kind) {
    case DHNS_FIELD_UINT:
    case DHNS_FIELD_UNUSED_UINT:
      if (!dhnVarUintRead(d, &u)) return false;
      v->numbers.assign(1, u);
      break;
    case DHNS_FIELD_UNIT:
      if (!dhnVarUintRead(d, &u)) return false;
      if (u > 255) {
        dpgWarning(1, "Unit value %d outside ubyte range.\n", int(u));
        u = 0;
      } else if (u == 1 || u == 2) {
        // Units 1 and 2 are followed by a 32-bit factor. It is not used, but it has to be read to
        // bring the cursor to the next field.
        float unused;
        dpgWarning(1, "Custom units are not currently supported.\n");
        if (!dhnReadF32(d, &unused)) return false;
      }
      v->numbers.assign(1, u);
      break;
    case DHNS_FIELD_TEXT:
      if (!SymText(d, r, &v->text, at)) return false;
      break;
    case DHNS_FIELD_F32:
    case DHNS_FIELD_F64:
    case DHNS_FIELD_ROTATION: {
      // Rotations are stored as 32-bit floats up to version 202 and as doubles after that; the
      // other two kinds have a fixed width.
      const bool wide = f.kind == DHNS_FIELD_F64 || (f.kind == DHNS_FIELD_ROTATION && r.version > 202);
      v->numbers.resize(f.count);
      for (double& x : v->numbers) {
        float g;
        // A wide value goes straight into the vector, a narrow one through g. Either way a short
        // read fails the field.
        if (wide ? !dhnReadF64(d, &x) : !dhnReadF32(d, &g)) return false;
        if (!wide) x = g;
        if (!std::isfinite(x)) return false;  // no placement or colour is infinite
      }
      break;
    }
    case DHNS_FIELD_TEXT_LIST: {
      uint32_t n;
      // Each entry takes at least one byte, so a count larger than the bytes left must be wrong.
      // Testing that first keeps a broken count from causing a huge resize.
      if (!dhnVarUintRead(d, &n) || !dhnCanRead(d, n, 1)) return false;
      v->list.resize(n);
      for (std::string& t : v->list)
        if (!SymText(d, r, &t, at)) return false;
      break;
    }
    case DHNS_FIELD_LIST_COUNT:
      // Returns without consuming anything and without setting present.
      return true;  // the ascii form's alone
    case DHNS_FIELD_FLAG:
      // A flag has no bytes of its own; ReadRecord has already tested its bit in the tag.
      break;
  }
  v->present = true;
  return true;
}

// Reads a property's name and then its value, whose type is in the low five bits of the tag's
// flags. Whatever the type, the value is kept as text in the second field, so the rest of the code
// deals with one form only.
bool ReadProperty(dhnTag& tag, const Reading& r, dhnsRecord* rec) {
  dhnCursor* d = &tag.data;
  if (!SymText(d, r, &rec->fields[0].text, long(tag.at))) return false;
  rec->fields[0].present = !rec->fields[0].text.empty();
  const int type = int(tag.flags & 0x1F);
  char buf[64];
  std::string& value = rec->fields[1].text;
  uint8_t b;
  uint32_t u;
  float f;
  double g;
  bool ok = true;
  switch (type) {
    case 0:
      ok = SymText(d, r, &value, long(tag.at));
      break;
    case 1:
      // The value is assigned only when the read succeeded; otherwise buf would hold nothing to
      // copy.
      if ((ok = dhnReadF32(d, &f))) std::snprintf(buf, sizeof buf, "%.8g", double(f)), value = buf;
      break;
    case 2:
      if ((ok = dhnReadF64(d, &g))) std::snprintf(buf, sizeof buf, "%.16g", g), value = buf;
      break;
    case 3:
    case 6:
      if ((ok = dhnReadU8(d, &b))) value = std::to_string(b);
      break;
    case 4:
      // The two bytes are read unsigned and then taken as signed, so 0xFFFF becomes "-1" and not
      // "65535".
      if ((ok = dhnReadFixed(d, 2, &u))) value = std::to_string(int16_t(uint16_t(u)));
      break;
    case 5:
      if ((ok = dhnReadFixed(d, 4, &u))) value = std::to_string(int32_t(u));
      break;
    default:
      // An unknown type does not fail the file: ok stays true and the placeholder becomes the
      // value.
      dpgWarning(1, "Unknown or unsupported property type %d - setting to <UNKNOWN-VALUE>\n", type);
      value = "<UNKNOWN-VALUE>";
  }
  if (!ok) {
    dpgError(11180, 1, "Failed to read value of property %s at point %d (%x,%d)\n", rec->fields[0].text.c_str(),
             int(tag.at), tag.flags, int(tag.size));
    return false;
  }
  rec->fields[1].present = true;
  return true;
}

// Declared ahead because ReadRecord and ReadChildren call each other.
bool ReadRecord(dhnCursor* c, dhnTag& tag, const Reading& r, int depth, dhnsRecord* rec);

// Reads records from c into rec until the closing tag, the one with id 0. A tag that is not a
// container has no closing tag, so nothing may be read for it. rec->id must be set beforehand, as
// it decides which children are allowed.
bool ReadChildren(dhnCursor* c, const dhnTag& tag, const Reading& r, int depth, dhnsRecord* rec,
                  const char* where) {
  if (!tag.container) return true;
  for (;;) {
    dhnTag sub;
    if (!dhnTagRead(c, &sub)) {
      dpgError(11186, 1, "Failed to read tag in structure section\n");
      return false;
    }
    if (sub.id == 0) return true;
    const dhnsRecordDef* def = dhnsRecordFind(sub.id);
    // The same tests as in the ascii reader: unknown ids, sections inside records, nesting beyond
    // the limit and children that do not belong here are skipped with a warning, and the siblings
    // after them are still read.
    if (!def || depth >= kMaxDepth || sub.id <= DHNS_SECTION_PROPERTIES || !dhnsRecordFitsIn(rec->id, sub.id)) {
      dpgWarning(1, "Unknown or unexpected tag %d in %s - skipping\n", sub.id, where);
      if (!dhnTagSkip(c, &sub)) return false;
      continue;
    }
    dhnsRecord child;
    if (!ReadRecord(c, sub, r, depth + 1, &child)) return false;
    rec->children.push_back(std::move(child));
  }
}

// Reads the fields from the tag's own data and then the children from c. The id must have a
// definition, since def is used unchecked; ReadChildren makes sure of that before it calls.
bool ReadRecord(dhnCursor* c, dhnTag& tag, const Reading& r, int depth, dhnsRecord* rec) {
  const dhnsRecordDef* def = dhnsRecordFind(tag.id);
  rec->id = tag.id;
  rec->flags = tag.flags;
  rec->at = long(tag.at);
  bool ok;
  if (tag.id == DHNS_PROPERTY) {
    ok = ReadProperty(tag, r, rec);
  } else {
    ok = true;
    // Gathers the bits that belong to defined fields, whether set or not, for the check on
    // leftovers at the end.
    uint32_t known = 0;
    for (int i = 0; ok && i < kDhnsMaxFields && def->fields[i].kind; ++i) {
      const dhnsFieldDef& f = def->fields[i];
      // Such a field has no bit: it is there only when the record's first field was read as 1.
      // That field therefore has to come earlier in the definition.
      if (f.flag == kDhnsWhenFirstIsOne) {
        const dhnsValue& first = rec->fields[0];
        if (!first.present || first.numbers.empty() || first.numbers[0] != 1) continue;
      } else {
        known |= f.flag;
        // A field with flag 0 is not optional and is read in any case; for the others a clear bit
        // means that no bytes were stored.
        if (f.flag && !(tag.flags & f.flag)) continue;
      }
      ok = ReadField(&tag.data, r, f, &rec->fields[i], rec->at);
    }
    if (!ok)
      dpgError(11177, 1, "Failed to read tag %d data at point %d (%x,%d)\n", tag.id, int(tag.at), tag.flags,
               int(tag.size));
    else
      dhnTagCheckExtra(&tag, known);
  }
  // Children are tried only after the fields succeeded, so a damaged record stops the read at
  // once.
  return ok && ReadChildren(c, tag, r, depth, rec, def->name);
}

}  // namespace

bool dhnsBinaryParse(const uint8_t* bytes, size_t size, const char* path, bool skipProperties,
                     dhnsDocument* doc) {
  // The size test comes first because the comparisons here and below look at ten bytes: eight of
  // signature with the major version, then two of minor version.
  if (size < 10 || (std::memcmp(bytes, "HN-HNS02", 8) != 0 && std::memcmp(bytes, "HN-HNS03", 8) != 0)) {
    dpgError(11190, 1, "File [%s] not recognised as a HNS file\n", path);
    return false;
  }
  if (std::memcmp(bytes + 8, "02", 2) > 0)
    dpgWarning(1, "Minor version of HNS file [%s] is greater - read may be incomplete\n", path);
  // Byte 7 is the last digit of the major version, so "HN-HNS02" gives 202 and "HN-HNS03" gives
  // 301, whatever the minor version says.
  doc->version = bytes[7] == '2' ? 202 : 301;
  dhnFileImage image;
  if (dhnFileParse(bytes, size, &image) != 0) {
    dpgError(11176, 1, "Failed to read index of HNS file [%s]\n", path);
    return false;
  }
  std::vector<std::string> symbols;
  // Holds the address of symbols, not a copy, so the table filled in inside the loop is visible to
  // all later reads.
  Reading r{&symbols, doc->version};
  bool structure = false, reported = false;
  // Sections are taken in file order. The symbol section has to come before the sections that
  // refer to it.
  for (size_t k = 0; k < image.sections.size(); ++k) {
    const dhnSection& s = image.sections[k];
    dhnCursor c = dhnCursorMake(s.bytes.data(), s.bytes.size());
    dhnTag tag;
    if (s.type == DHNS_SECTION_SYMBOLS) {
      uint32_t n;
      if (!dhnTagRead(&c, &tag) || tag.id != 1 || !dhnVarUintRead(&tag.data, &n) ||
          !dhnCanRead(&tag.data, n, 1)) {
        dpgError(1, 1, "Failed to read symbol section info at offset %d\n", 0);
        return false;
      }
      // Replaces the table rather than adding to it: indices count from the start of the latest
      // symbol section. The count was checked against the bytes left just before.
      symbols.assign(n, std::string());
      for (uint32_t i = 0; i < n; ++i)
        if (!dhnStringRead(&tag.data, &symbols[i])) {
          dpgError(1, 1, "Failed to read symbol %d from section %d\n", int(i), int(k));
          return false;
        }
      continue;
    }
    if (s.type != DHNS_SECTION_STRUCTURE && s.type != DHNS_SECTION_PROPERTIES) {
      dpgWarning(1, "Unknown internal section %d type %d - skipping\n", int(k), s.type);
      continue;
    }
    if (s.type == DHNS_SECTION_PROPERTIES && skipProperties) continue;
    // The first structure section wins. Further ones are reported once between them and ignored,
    // and the parse can still succeed.
    if (s.type == DHNS_SECTION_STRUCTURE && structure) {
      if (!reported) dpgError(1, 1, "HNS file [%s] has more than one structure section\n", path);
      reported = true;
      continue;
    }
    // A section's bytes begin with a tag that repeats the section's type; if the two differ, the
    // contents cannot be relied on.
    if (!dhnTagRead(&c, &tag) || tag.id != s.type) {
      dpgError(11188, 1, "Failed to read %s section tag at offset %d\n",
               s.type == DHNS_SECTION_STRUCTURE ? "structure" : "properties", 0);
      return false;
    }
    dhnsRecord rec;
    // Set before the call because ReadChildren uses it to judge which records fit directly in the
    // section.
    rec.id = tag.id;
    if (!ReadChildren(&c, tag, r, 1, &rec, s.type == DHNS_SECTION_STRUCTURE ? "structure section"
                                                                             : "properties section"))
      return false;
    structure = structure || s.type == DHNS_SECTION_STRUCTURE;
    doc->sections.push_back(std::move(rec));
    // Pushed together with the section, so that names and sections keep the same length and order.
    doc->names.push_back(s.name);
  }
  // Properties alone are not enough: without a structure section the file counts as unreadable.
  if (!structure) {
    dpgError(11191, 1, "Failed to locate an internal structure section within the HNS file\n");
    return false;
  }
  return true;
}

// ---- writing ------------------------------------------------------------------------

namespace {

// The table of repeated texts while it is being built. For every numbered text t, list[number[t]]
// is t, and list is in the order in which the symbol section will store it.
struct Symbols {
  std::unordered_map<std::string, int> seen;   // uses so far
  std::unordered_map<std::string, uint32_t> number;
  std::vector<std::string> list;
};

void CountText(Symbols* s, const std::string& text) {
  if (text.size() <= 2) return;  // a reference would be no shorter
  // The test is for exactly 2, so a text enters the table once, at its second use. "bolt" used
  // three times gets one number, and a text used once stays out, as a table entry would only add
  // to the size.
  if (++s->seen[text] == 2) {
    s->number.emplace(text, uint32_t(s->list.size()));
    s->list.push_back(text);
  }
}

// Walks a record and everything below it in the order of writing. This must be finished for all
// sections before the first WriteText, because that is when the numbers are looked up.
void CountRecord(Symbols* s, const dhnsRecord& rec) {
  const dhnsRecordDef* def = dhnsRecordFind(rec.id);
  for (int i = 0; def && i < kDhnsMaxFields && def->fields[i].kind; ++i) {
    if (!rec.fields[i].present) continue;
    if (def->fields[i].kind == DHNS_FIELD_TEXT) CountText(s, rec.fields[i].text);
    if (def->fields[i].kind == DHNS_FIELD_TEXT_LIST)
      for (const std::string& t : rec.fields[i].list) CountText(s, t);
  }
  for (const dhnsRecord& c : rec.children) CountRecord(s, c);
}

// The counterpart of SymText. Symbol 3 is written as 7, and an unnumbered "abc" as 6 followed by
// its three bytes. Texts that were not counted are simply spelled out, so a miss costs space but
// not correctness.
void WriteText(dhnBytes* out, const Symbols& s, const std::string& text) {
  auto it = s.number.find(text);
  if (it != s.number.end()) {
    dhnVarUintWrite(out, 2 * it->second + 1);
    return;
  }
  dhnVarUintWrite(out, uint32_t(2 * text.size()));
  out->insert(out->end(), text.begin(), text.end());
}

void WriteRecord(dhnBytes* out, const Symbols& s, int version, const dhnsRecord& rec) {
  const dhnsRecordDef* def = dhnsRecordFind(rec.id);
  // The fields are gathered here first because the tag in front of them has to state their size.
  dhnBytes data;
  // Bits that belong to no field are passed on as they were read; those that announce a field are
  // worked out again below.
  uint32_t flags = rec.flags;
  if (rec.id == DHNS_PROPERTY) {
    // Written as text (type 0); the mark stays in the flag word.
    flags &= ~0x1Fu;
    WriteText(&data, s, rec.fields[0].text);
    WriteText(&data, s, rec.fields[1].text);
  } else {
    for (int i = 0; i < kDhnsMaxFields && def->fields[i].kind; ++i) {
      const dhnsFieldDef& f = def->fields[i];
      const dhnsValue& v = rec.fields[i];
      if (f.flag == kDhnsWhenFirstIsOne) {
        // No bit tells the reader about this field; it goes by the first field being 1. Presence
        // therefore has to agree with that value, as it does in records that were read from the
        // binary form.
        if (!v.present) continue;
      } else if (f.flag) {
        // The bit follows present and not the old flag word, so adding or removing a field after
        // reading gives a consistent record. Fields with flag 0 skip this branch and are written
        // even when absent, because the reader expects their bytes.
        flags &= ~f.flag;
        if (!v.present) continue;
        flags |= f.flag;
      }
      switch (f.kind) {
        case DHNS_FIELD_UINT:
        case DHNS_FIELD_UNUSED_UINT:
        case DHNS_FIELD_UNIT:
          dhnVarUintWrite(&data, v.numbers.empty() ? 0 : uint32_t(v.numbers[0]));
          if (f.kind == DHNS_FIELD_UNIT && !v.numbers.empty() && (v.numbers[0] == 1 || v.numbers[0] == 2))
            dhnWriteF32(&data, 1.0f);  // the factor of a custom unit, which readers skip
          break;
        case DHNS_FIELD_TEXT:
          WriteText(&data, s, v.text);
          break;
        case DHNS_FIELD_F32:
        case DHNS_FIELD_F64:
        case DHNS_FIELD_ROTATION: {
          const bool wide = f.kind == DHNS_FIELD_F64 || (f.kind == DHNS_FIELD_ROTATION && version > 202);
          // Writes exactly as many numbers as the definition says, with zeros for missing ones,
          // since the reader takes f.count of them without looking at any length.
          for (int k = 0; k < f.count; ++k) {
            const double x = k < int(v.numbers.size()) ? v.numbers[size_t(k)] : 0.0;
            if (wide)
              dhnWriteF64(&data, x);
            else
              dhnWriteF32(&data, float(x));
          }
          break;
        }
        case DHNS_FIELD_TEXT_LIST:
          dhnVarUintWrite(&data, uint32_t(v.list.size()));
          for (const std::string& t : v.list) WriteText(&data, s, t);
          break;
        case DHNS_FIELD_LIST_COUNT:
        // Nothing to store: for a flag the bit set above says it all, and the count belongs to the
        // ascii form.
        case DHNS_FIELD_FLAG:
          break;
      }
    }
  }
  // Worked out from the children present now. The reader looks for children and a closing tag only
  // if this mark is set, so it must match the dhnEndWrite below.
  const bool container = !rec.children.empty();
  dhnTagWrite(out, rec.id, container, uint32_t(data.size()), flags);
  out->insert(out->end(), data.begin(), data.end());
  for (const dhnsRecord& c : rec.children) WriteRecord(out, s, version, c);
  if (container) dhnEndWrite(out);
}

}  // namespace

// Works in two passes: the first counts texts across all sections to settle the symbol numbers,
// the second writes the records using them.
bool dhnsBinaryBuild(const dhnsDocument& doc, std::vector<uint8_t>* out) {
  Symbols s;
  for (const dhnsRecord& rec : doc.sections) CountRecord(&s, rec);
  dhnFileImage image;
  // Copies the ten characters without the terminating zero.
  std::memcpy(image.magic, doc.version == 202 ? "HN-HNS0202" : "HN-HNS0301", 10);
  image.reserved = 0;
  // The symbol section goes in ahead of the others so that a reader has the table before the first
  // reference. If no text repeats there are no references, and the section is left out.
  if (!s.list.empty()) {
    dhnSection sec{DHNS_SECTION_SYMBOLS, 1, "", {}};
    dhnBytes data;
    dhnVarUintWrite(&data, uint32_t(s.list.size()));
    for (const std::string& t : s.list) dhnStringWrite(&data, t);
    dhnTagWrite(&sec.bytes, DHNS_SECTION_SYMBOLS, false, uint32_t(data.size()), 0);
    sec.bytes.insert(sec.bytes.end(), data.begin(), data.end());
    image.sections.push_back(std::move(sec));
  }
  for (size_t k = 0; k < doc.sections.size(); ++k) {
    const dhnsRecord& rec = doc.sections[k];
    dhnSection sec{uint8_t(rec.id), 1, k < doc.names.size() ? doc.names[k] : "", {}};
    // Section tags are written as containers with no data and no flags, even when there are no
    // children, so the closing tag below is needed in every case.
    dhnTagWrite(&sec.bytes, rec.id, true, 0, 0);
    for (const dhnsRecord& c : rec.children) WriteRecord(&sec.bytes, s, doc.version, c);
    dhnEndWrite(&sec.bytes);
    image.sections.push_back(std::move(sec));
  }
  return dhnFileBuild(image, out);
}
