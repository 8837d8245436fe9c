// cgmoldlink.cpp: links and hotspots of older releases of our writer: old
// hotspot records (QRDH), old linked objects (QRDOBJ) and old objects (QorO).
//
// Those releases kept a link as an old link record (a fixed 344-byte head
// and the hotspot outline as polybezier points), which the document reads
// with ReadOldLinkRecord. Hotspot records come first in the file, in their
// own structures; a linked object names one by its index.
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "engine/cgm/cgmaps.h"
#include "engine/cgm/cgmregion.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/objinfo.h"
#include "engine/document/texts/oldrecords.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

// 8-bit text of a UTF-16 string: Latin-1 characters as they are, others '?'.
std::string Narrow(std::u16string_view s, size_t max) {
  // Each UTF-16 unit gives exactly one byte, so max limits the result's length too; npos keeps the
  // whole string. A character beyond the BMP becomes two question marks.
  std::string out;
  for (char16_t c : s.substr(0, max)) out.push_back(c < 256 ? static_cast<char>(c) : '?');
  return out;
}

void PutBE32(std::vector<uint8_t>* b, uint32_t v) {
  for (int k = 3; k >= 0; k--) b->push_back(static_cast<uint8_t>(v >> (8 * k)));
}

// Writes exactly `field` bytes, padded with zeros. The condition k + 1 < field keeps the last byte
// zero even for a text that is too long, so the fields after it keep their offsets.
void PutText(std::vector<uint8_t>* b, const std::string& s, size_t field) {
  for (size_t k = 0; k < field; k++) b->push_back(k < s.size() && k + 1 < field ? static_cast<uint8_t>(s[k]) : 0);
}

// Old records carry coordinates as 32-bit integers holding the bits of a float. memcpy
// reinterprets them without converting the value; BitsOf is the inverse.
float Bits(int32_t v) {
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

uint32_t BitsOf(float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  return v;
}

// The stored form of an old link record, big-endian.
std::vector<uint8_t> EncodeOldLink(const OldHotspotRecord& r) {
  std::vector<uint8_t> b;
  // The record starts with its own total size: the fixed head plus 8 bytes per point. A rectangle
  // outline of 13 points gives 344 + 104 = 448. The size is taken from the points actually held,
  // so it agrees with the point count written further down.
  PutBE32(&b, static_cast<uint32_t>(kOldLinkFixed + 8 * static_cast<int32_t>(r.points.size())));
  PutBE32(&b, 0);
  PutText(&b, r.target, 32);
  PutText(&b, r.text, 256);
  for (int32_t v : r.values) PutBE32(&b, static_cast<uint32_t>(v));
  PutText(&b, r.label, 32);
  PutBE32(&b, static_cast<uint32_t>(r.points.size()));
  for (const FloatPoint& p : r.points) {
    PutBE32(&b, BitsOf(p.x));
    PutBE32(&b, BitsOf(p.y));
  }
  return b;
}

int AttachOldLink(GrObjectHandle obj, Handle info, const OldHotspotRecord& r) {
  INFO_Header(info)->hotspotFlags = 1;
  std::vector<uint8_t> bytes = EncodeOldLink(r);
  // The record is turned into its stored bytes first, so hotspots and regions from a metafile pass
  // through the document's own reader for old links.
  int status = ReadOldLinkRecord(bytes.data(), static_cast<int32_t>(bytes.size()), obj);
  // A link the document cannot encode leaves the object without it.
  return status == kErrMemory ? status : kNoErr;
}

// Appends one segment as a cubic whose first control point lies on the start and whose second lies
// on the end, which makes it a straight line. pts must already hold the start point, because it is
// read from the back of the list.
void StraightCubic(std::vector<FloatPoint>* pts, FloatPoint to) {
  const FloatPoint from = pts->back();
  pts->push_back(from);
  pts->push_back(to);
  pts->push_back(to);
}

// Accepts one member that is either a single string or a list of bytes. AddDataAttribute reads
// members[0] without a test, so its callers check with this first.
bool IsDataAttribute(const ApsAttribute& a) {
  if (a.value.members.size() != 1) return false;
  const SdrMember& m = a.value.members[0];
  return (m.type == kSdrSF && m.count == 1) || m.type == kSdrUI8;
}

int AddText(Handle info, const char16_t* name, int32_t type, const void* data, int32_t size) {
  ObjectInfoAttribute attr{};
  // The terminator is copied too, and the length is not checked here: a new name must fit the
  // attribute's fixed name field.
  std::memcpy(attr.name, name, (std::char_traits<char16_t>::length(name) + 1) * sizeof(char16_t));
  attr.type = type;
  int status = SL_NewHandleFromBytes(size, &attr.value.h, data);
  if (status != kNoErr) return status;
  status = AddObjectInfoAttribute(info, &attr);
  // The handle is disposed of here only when adding failed; after a success the information refers
  // to it.
  if (status != kNoErr) SL_DisposeHandle(attr.value.h);
  return status;
}

// The record's number as the information's id (0: none) and its name.
int SetNumberAndName(Handle info, int32_t number, const std::u16string& name) {
  int status = kNoErr;
  // An empty name or a zero number sets nothing, so what the automatic information already holds
  // is left in place.
  if (!name.empty()) status = SetObjectInfoName(info, name.c_str());
  if (status == kNoErr && number != 0) {
    std::string digits = std::to_string(number);
    std::u16string id(digits.begin(), digits.end());
    status = SetObjectInfoId(info, id.c_str());
  }
  return status;
}

// Shared tail of kinds 3 and 23: the collected objects become one object
// with automatic information; `fill` adds what the attributes give. A
// failure of the checks leaves the object with its automatic id.
template <typename Fill>
int EndOldObject(CgmReaderRecord* rec, Fill fill) {
  ApsEntry* top = TopApsEntry(rec);
  GrObjectHandle objects = top->objects;
  // The list is detached before the entry is popped, so from here on this function answers for the
  // objects.
  top->objects = nullptr;
  int status = kNoErr;
  GrObjectHandle obj = nullptr;
  if (objects) {
    obj = GroupApsObjects(objects, false);
    if (!obj) {
      // Without a group the single objects are still a loose list and have to be deleted here.
      DeleteObjectList(&objects, false, false, false);
      status = kErrMemory;
    }
  }
  Handle info = nullptr;
  if (obj && status == kNoErr) status = NewApsObjectInfo(obj, &info);
  // This has to run before the pop, because the attributes it reads belong to the entry.
  if (obj && status == kNoErr) status = fill(*top, obj, info);
  PopApsEntry(rec, true);
  // An error from the fill step discards the whole object. A fill that merely finds attributes of
  // an unexpected shape must therefore answer kNoErr to keep it.
  if (status != kNoErr) {
    if (obj) DeleteObject(&obj, nullptr, false);
    return status;
  }
  // An entry that collected no objects is popped like the others and leaves nothing in the
  // document.
  if (!obj) return kNoErr;
  RecomputeObjectBounds(obj);
  return CompleteApsObject(rec, obj);
}

bool TwoStrings(const SdrRecord& v, std::u16string* a, std::u16string* b) {
  return v.members.size() == 2 && SdrGetString(v.members[0], a) && SdrGetString(v.members[1], b);
}

// A region of one type member (IF16 or IX) and a VDC member.
bool RegionPoints(const SdrRecord& v, int16_t typeKind, int32_t* type, std::vector<FloatPoint>* pts) {
  if (v.members.size() != 2) return false;
  const SdrMember& t = v.members[0];
  const SdrMember& p = v.members[1];
  // The type member must hold exactly one integer of the kind the caller expects: IF16 for linked
  // objects, IX for old objects.
  if (t.type != typeKind || t.count != 1 || t.ints.size() != 1 || p.type != kSdrVDC) return false;
  *type = t.ints[0];
  pts->clear();
  // Coordinates are taken in pairs and an odd one at the end is dropped, so five reals give two
  // points.
  for (size_t k = 0; k + 1 < p.reals.size(); k += 2) pts->push_back({p.reals[k], p.reals[k + 1]});
  return true;
}

int LinkFromRegion(GrObjectHandle obj, Handle info, const SdrRecord& vport, const SdrRecord& region,
                   int16_t typeKind) {
  std::u16string target, text;
  int32_t type = 0;
  std::vector<FloatPoint> pts;
  // Attributes of another shape are no error: the object is kept and simply gets no link.
  if (!TwoStrings(vport, &target, &text) || !RegionPoints(region, typeKind, &type, &pts)) return kNoErr;
  OldHotspotRecord r;
  int status = OldLinkRecordFromRegion(type, pts, &r.points);
  if (status != kNoErr) return status;
  // The limits of 31 and 255 leave room for the terminator in the 32 and 256 byte fields of the
  // stored record.
  r.target = Narrow(target, 31);
  r.text = Narrow(text, 255);
  return AttachOldLink(obj, info, r);
}

}  // namespace

// Turns a region into polybezier points: one start point, then three points per segment. A type
// outside 1 to 4 or a wrong number of points answers kErrBadFile.
int OldLinkRecordFromRegion(int32_t type, const std::vector<FloatPoint>& pts, std::vector<FloatPoint>* out) {
  // out is emptied before pts is read, so the two must not be the same vector.
  out->clear();
  const size_t n = pts.size();
  switch (type) {
    // Two opposite corners. For (0,0) and (10,5) the outline runs to (10,0), (10,5), (0,5) and
    // back to (0,0), which makes 1 + 4 * 3 = 13 points.
    case 1:
      if (n != 2) return kErrBadFile;
      out->push_back(pts[0]);
      StraightCubic(out, {pts[1].x, pts[0].y});
      StraightCubic(out, pts[1]);
      StraightCubic(out, {pts[0].x, pts[1].y});
      StraightCubic(out, pts[0]);
      return kNoErr;
    case 2: {
      if (n != 3) return kErrBadFile;
      double major = 0, ratio = 0, rotation = 0;
      // The first point serves as the centre again below; the other two are the ends of conjugate
      // diameters, from which the axis, ratio and rotation are derived.
      EllipseFromConjugates(pts[0], pts[1], pts[2], false, &major, &ratio, &rotation);
      *out = EllipseBezierPoints(pts[0], major, ratio, rotation);
      return kNoErr;
    }
    case 3:
      if (n < 4) return kErrBadFile;
      out->push_back(pts[0]);
      // Each further point adds one straight segment, so four points give 10. No closing segment
      // is added; the outline ends at the last point read.
      for (size_t k = 1; k < n; k++) StraightCubic(out, pts[k]);
      return kNoErr;
    case 4:
      // These points are already a polybezier and are copied unchanged, so their number must be 1
      // + 3m: 7 is two curves, 6 is refused.
      if (n < 4 || (n - 1) % 3 != 0) return kErrBadFile;
      *out = pts;
      return kNoErr;
    default:
      return kErrBadFile;
  }
}

// The attribute must have passed IsDataAttribute. A byte list is stored as binary data in any
// case; a string is stored so only when `bytes` asks for it, and as UTF-16 text otherwise.
int AddDataAttribute(Handle info, const ApsAttribute& attr, bool bytes) {
  const SdrMember& m = attr.value.members[0];
  if (m.type == kSdrUI8 || bytes) {
    std::vector<uint8_t> data;
    if (m.type == kSdrUI8) {
      for (int32_t v : m.ints) data.push_back(static_cast<uint8_t>(v));
    } else {
      std::string s = Narrow(SdrStringAt(m, 0), std::u16string::npos);
      data.assign(s.begin(), s.end());
    }
    // Empty data adds no attribute and counts as success.
    if (data.empty()) return kNoErr;
    return AddText(info, u"$databin", INFOATTR_DATA, data.data(), static_cast<int32_t>(data.size()));
  }
  std::u16string text(SdrStringAt(m, 0));
  if (text.empty()) return kNoErr;
  // The size is in bytes and includes the terminator, so "abc" takes 8. The binary form above has
  // no terminator.
  return AddText(info, u"$datastring", INFOATTR_STRING, text.c_str(),
                 static_cast<int32_t>((text.size() + 1) * sizeof(char16_t)));
}

int EndOldHotspotAps(CgmReaderRecord* rec) {
  const ApsEntry& e = *TopApsEntry(rec);
  // Stays empty when the header does not have the expected form; the entry is then popped and
  // ignored without an error.
  std::optional<OldHotspotRecord> record;
  if (e.attributes.size() >= 2 && e.attributes[0].name.find(u"hotspot") != std::u16string::npos) {
    const SdrRecord& v = e.attributes[0].value;
    const bool shape = v.members.size() == 6 && SdrMemberIs(v, 0, kSdrSF, 1) && SdrMemberIs(v, 1, kSdrIF16, 1) &&
                       SdrMemberIs(v, 2, kSdrSF, 1) && SdrMemberIs(v, 3, kSdrSF, 1) &&
                       SdrMemberIs(v, 4, kSdrIF32, 4) && SdrMemberIs(v, 5, kSdrIF32, 2);
    int32_t head[4] = {}, counts[2] = {};
    // The size stored in the header must agree with its point count: 13 points require 448. The
    // product is formed in 64 bits, so a huge count cannot wrap round to a matching size.
    if (shape && SdrGetInt32s(v.members[4], 4, head) && SdrGetInt32s(v.members[5], 2, counts) &&
        counts[0] >= 0 && static_cast<int64_t>(head[0]) == kOldLinkFixed + 8LL * counts[0]) {
      OldHotspotRecord r;
      r.label = Narrow(SdrStringAt(v.members[0], 0), 31);
      r.target = Narrow(SdrStringAt(v.members[2], 0), 31);
      r.text = Narrow(SdrStringAt(v.members[3], 0), 255);
      for (int k = 0; k < 3; k++) r.values[k] = head[k + 1];
      const size_t following = e.attributes.size() - 1;
      // The header's count of point attributes is limited to those present. A negative count
      // becomes 0 before the cast, which would otherwise turn it into a huge one.
      const size_t attrs = std::min(following, static_cast<size_t>(std::max(counts[1], 0)));
      for (size_t k = 1; k <= attrs; k++) {
        if (e.attributes[k].value.members.empty()) continue;
        const SdrMember& m = e.attributes[k].value.members[0];
        for (size_t q = 0; q + 1 < m.ints.size(); q += 2) {
          // Points beyond the announced number are ignored. This leaves only the inner loop, and
          // later attributes stop here in the same way.
          if (static_cast<int32_t>(r.points.size()) >= counts[0]) break;
          r.points.push_back({Bits(m.ints[q]), Bits(m.ints[q + 1])});
        }
      }
      record = std::move(r);
    }
  }
  // The record is a copy of its own by now, so it outlives the entry it was read from.
  PopApsEntry(rec, true);
  if (record) {
    CgmApsState* s = CgmAps(rec);
    if (!s) return kErrMemory;
    // Linked objects name a hotspot by its position in this list, so records must be appended in
    // file order and not removed or sorted.
    s->oldHotspots.push_back(std::move(*record));
  }
  return kNoErr;
}

int EndOldLinkedObjectAps(CgmReaderRecord* rec) {
  return EndOldObject(rec, [rec](const ApsEntry& e, GrObjectHandle obj, Handle info) -> int {
    const auto& at = e.attributes;
    // Files up to converter version 160 hold two attributes and refer to a hotspot record by
    // index; later ones hold three, or five with the region itself.
    if (rec->converterVersion <= 160) {
      if (at.size() != 2 || at[0].name.find(u"info") == std::u16string::npos || at[0].value.members.size() != 2 ||
          at[1].name.find(u"data") == std::u16string::npos || !IsDataAttribute(at[1]))
        return kNoErr;
      // v[0] is the object's number, bit 0 of v[1] says that there is a link, bit 0 of v[2] asks
      // for the data as bytes, and v[3] is the hotspot's index.
      int32_t v[5] = {};
      std::u16string name;
      if (!SdrGetInt32s(at[0].value.members[0], 5, v) || !SdrGetString(at[0].value.members[1], &name))
        return kNoErr;
      int status = SetNumberAndName(info, v[0], name.substr(0, 31));
      if (status == kNoErr) status = AddDataAttribute(info, at[1], (v[2] & 1) != 0);
      if (status != kNoErr || !(v[1] & 1)) return status;
      CgmApsState* s = CgmAps(rec);
      // An index without a record leaves the object with its name and data but no link.
      if (!s || v[3] < 0 || static_cast<size_t>(v[3]) >= s->oldHotspots.size()) return kNoErr;
      // A copy, since the scaling below must not change the stored record: another object naming
      // the same index would get its points scaled twice.
      OldHotspotRecord r = s->oldHotspots[static_cast<size_t>(v[3])];
      // A scale within 0.0001 of 1 counts as 1 and leaves the coordinates exactly as read.
      if (std::fabs(rec->docScale - 1.0) > 0.0001)
        for (FloatPoint& p : r.points) {
          p.x = static_cast<float>(p.x * rec->docScale);
          p.y = static_cast<float>(p.y * rec->docScale);
        }
      return AttachOldLink(obj, info, r);
    }
    if (at.size() != 3 && at.size() != 5) return kNoErr;
    const ApsAttribute* byName[5] = {};
    const char16_t* words[5] = {u"id", u"info", u"data", u"vport", u"region"};
    // An attribute goes to the first word its name contains that is still free. The order of
    // attributes in the file therefore does not matter, but the order of the words does.
    for (const ApsAttribute& a : at)
      for (int w = 0; w < 5; w++)
        if (!byName[w] && a.name.find(words[w]) != std::u16string::npos) {
          byName[w] = &a;
          break;
        }
    std::u16string name;
    int32_t number = 0;
    // Everything is checked before the information is touched, so an object that fails keeps only
    // its automatic information.
    if (!byName[0] || !byName[1] || !byName[2] || !MatchAttributeShape(byName[0]->value, 1, kSdrSF, 1) ||
        !SdrGetString(byName[0]->value.members[0], &name) || !MatchAttributeShape(byName[1]->value, 1, kSdrIF32, 1) ||
        !SdrGetInt32s(byName[1]->value.members[0], 1, &number) || !IsDataAttribute(*byName[2]))
      return kNoErr;
    if (at.size() == 5 && (!byName[3] || !byName[4])) return kNoErr;
    int status = SetNumberAndName(info, number, name.substr(0, 31));
    if (status == kNoErr) status = AddDataAttribute(info, *byName[2], false);
    if (status == kNoErr && at.size() == 5) status = LinkFromRegion(obj, info, byName[3]->value, byName[4]->value, kSdrIF16);
    return status;
  });
}

int EndOldObjectAps(CgmReaderRecord* rec) {
  return EndOldObject(rec, [](const ApsEntry& e, GrObjectHandle obj, Handle info) -> int {
    const ApsAttribute* byName[5] = {};
    const char16_t* words[5] = {u"name", u"info", u"data", u"vport", u"region"};
    for (const ApsAttribute& a : e.attributes) {
      int found = -1;
      for (int w = 0; w < 5 && found < 0; w++)
        if (a.name.find(words[w]) != std::u16string::npos) found = w;
      // Stricter than the linked objects: a single attribute of this sort leaves the object
      // without name, number, data and link.
      if (found < 0 || byName[found]) return kNoErr;  // unknown or repeated
      byName[found] = &a;
    }
    std::u16string name;
    if (!byName[0] || !MatchAttributeShape(byName[0]->value, 1, kSdrSF, 1) ||
        !SdrGetString(byName[0]->value.members[0], &name))
      return kNoErr;
    // A vport needs its region, because byName[4] is used below without a test. A region without a
    // vport is accepted and makes no link.
    if (byName[3] && !byName[4]) return kNoErr;
    // Stays 0 when there is no info attribute, and SetNumberAndName then sets no id.
    int32_t number = 0;
    if (byName[1] && !(MatchAttributeShape(byName[1]->value, 1, kSdrIF32, 1) &&
                       SdrGetInt32s(byName[1]->value.members[0], 1, &number)))
      return kNoErr;
    if (byName[2] && !IsDataAttribute(*byName[2])) return kNoErr;
    // Names may have 255 characters here, against 31 for linked objects.
    int status = SetNumberAndName(info, number, name.substr(0, 255));
    if (status == kNoErr && byName[2]) status = AddDataAttribute(info, *byName[2], false);
    if (status == kNoErr && byName[3]) status = LinkFromRegion(obj, info, byName[3]->value, byName[4]->value, kSdrIX);
    return status;
  });
}
