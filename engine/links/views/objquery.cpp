// objquery.cpp: the object query language (objquery.h).
#include "engine/links/views/objquery.h"

#include <string>

#include "engine/document/model/grwalk.h"
#include "engine/document/model/objinfo.h"
#include "engine/links/fragment/linkfragment.h"
#include "engine/links/views/selection.h"
#include "qor_common/strings/ostext.h"

namespace {

// Every object below the first, hidden objects and locked ones included,
// walked from the end of each list backwards.
constexpr int32_t kCollectFlags = static_cast<int32_t>(0xF0000705u);

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// In a string of blanks only, the first index runs to the end and the second stops at it, leaving
// an empty string.
void Trim(std::u16string* s) {
  size_t b = 0;
  while (b < s->size() && IsBlank((*s)[b])) ++b;
  size_t e = s->size();
  while (e > b && IsBlank((*s)[e - 1])) --e;
  *s = s->substr(b, e - b);
}

bool StartsNoCase(const char16_t* text, const char16_t* keyword) {
  const int32_t n = STR_LengthW(keyword);
  for (int32_t i = 0; i < n; ++i) {
    // The end of the text is tested before the characters are compared, so a text shorter than the
    // keyword fails without being read past its terminator.
    if (!text[i] || STR_LowerCharW(text[i]) != STR_LowerCharW(keyword[i])) return false;
  }
  return true;
}

// The value after the keyword: blanks, '=', blanks, then a non-empty rest.
bool ExtractValue(const char16_t* expression, const char16_t* keyword, std::u16string* value) {
  // The expression must already be known to start with the keyword, since its length is skipped
  // unchecked. From "tip_eq =  Pump" the value is "Pump"; from "tip_eq=" there is none.
  const char16_t* p = expression + STR_LengthW(keyword);
  while (IsBlank(*p)) ++p;
  if (*p != u'=' || !p[1]) return false;
  ++p;
  while (IsBlank(*p)) ++p;
  if (!*p) return false;
  *value = p;
  return true;
}

struct Keyword {
  const char16_t* word;
  int32_t op;
  // When false, whatever follows the keyword is ignored and the criterion runs with an empty
  // value.
  bool needsValue;
};

// Runs the first keyword of the table the expression starts with under the
// criterion; false when none fits or its value is missing.
bool RunFamily(const char16_t* expression, const Keyword* table, size_t n, int32_t criterion) {
  // No keyword in the tables below is the beginning of another in its table, so their order does
  // not matter. Keep it so when adding one, as the first that fits decides.
  for (size_t i = 0; i < n; ++i) {
    if (!StartsNoCase(expression, table[i].word)) continue;
    std::u16string value;
    if (table[i].needsValue && !ExtractValue(expression, table[i].word, &value)) return false;
    // Matches are not returned but left as selection marks on the objects, which CollectQueryMatch
    // gathers later. True from here means that the query ran, not that it found something.
    SelectByCriteria(criterion, table[i].op, value.c_str(), nullptr, 0.0, 4);
    return true;
  }
  return false;
}

}  // namespace

bool QueryIdContains(const char16_t* expression) {
  static const Keyword kWords[] = {{u"id_cont", kOpContains, true}};
  return RunFamily(expression, kWords, 1, kCritInfoId);
}

bool QueryName(const char16_t* expression) {
  static const Keyword kWords[] = {{u"name_ex", kOpExists, false},
                                   {u"name_nex", kOpNotExists, false},
                                   {u"name_cont", kOpContains, true}};
  return RunFamily(expression, kWords, 3, kCritInfoName);
}

bool QueryTip(const char16_t* expression) {
  static const Keyword kWords[] = {{u"tip_ex", kOpExists, false},
                                   {u"tip_nex", kOpNotExists, false},
                                   {u"tip_eq", kOpEquals, true},
                                   {u"tip_neq", kOpDiffers, true},
                                   {u"tip_cont", kOpContains, true}};
  return RunFamily(expression, kWords, 5, kCritScreenTip);
}

bool QueryText(const char16_t* expression) {
  static const Keyword kWords[] = {{u"text_eq", kOpEquals, true},
                                   {u"text_neq", kOpDiffers, true},
                                   {u"text_cont", kOpContains, true}};
  return RunFamily(expression, kWords, 3, kCritText);
}

// Kept apart from RunFamily because an attribute query carries two strings, the attribute's name
// and the text to compare.
bool QueryAttribute(const char16_t* expression) {
  static const Keyword kWords[] = {{u"attr_eq", kOpEquals, true},
                                   {u"attr_neq", kOpDiffers, true},
                                   {u"attr_cont", kOpContains, true}};
  for (const Keyword& k : kWords) {
    if (!StartsNoCase(expression, k.word)) continue;
    std::u16string value;
    if (!ExtractValue(expression, k.word, &value)) return false;
    std::u16string name = value, compared;
    // From "Material,cont=Steel" the cut is at 8, which leaves "Material" as the name; the
    // compared text starts 6 characters further on, at "Steel". Without ",cont=" the whole value
    // is the name and the compared text is empty.
    if (const char16_t* cut = STR_FindNoCaseW(value.c_str(), u",cont=")) {
      const size_t at = static_cast<size_t>(cut - value.c_str());
      name = value.substr(0, at);
      compared = value.substr(at + 6);
    }
    // Only the name loses its outer blanks; those of the compared text are kept as written.
    Trim(&name);
    if (name.empty()) return false;
    SelectByCriteria(kCritAttribute, k.op, name.c_str(), compared.c_str(), 0.0, 4);
    return true;
  }
  return false;
}

// Called by the walk for each object. Every path returns true, so the walk goes on and clears the
// marks of later objects even when the list is full.
bool CollectQueryMatch(GrObjectHandle obj, uint32_t, void* context) {
  auto* c = static_cast<QueryCollect*>(context);
  if (OBJ_Type(obj) == GROBJ_LAYER || OBJ_Selection(obj) != kSelSelected) return true;
  // Through SelectObject so that the document's count and the owner groups'
  // marks stay true; an edit-locked object it refuses is cleared directly.
  SelectObject(obj, 0, false, false);
  if (OBJ_Selection(obj) == kSelSelected) OBJ_SetSelection(obj, 0);
  GrObjectHeader* h = OBJ_Header(obj);
  // A matching text without information is given one here, with an id made from the object's
  // number.
  if (h->type == GROBJ_TEXT && !OBJ_Info(obj)) {
    Handle info = nullptr;
    if (NewObjectInfoWithAutoId(&info, h->id) != 0 || !info) return true;
    if (SetObjectInfoType(kTextHighlightType, info) != 0) {
      // Until OBJ_SetInfo succeeds the new information belongs to this function, so each failure
      // after its creation must dispose of it.
      DisposeObjectInfo(info);
      return true;
    }
    if (OBJ_SetInfo(obj, info) != 0) DisposeObjectInfo(info);
  }
  // Matches beyond the block's capacity are dropped, though their selection mark has been cleared
  // above.
  if (c->count < kQueryMaxResults) c->list[c->count++] = obj;
  return true;
}

int32_t EvaluateQueryExpression(GrObjectHandle first, const char16_t* expression, Ptr* out) {
  *out = nullptr;
  if (!expression || !expression[0]) return 0;
  bool ok = true;
  // The general prefix only picks the family; the family then looks for the exact keyword and its
  // value.
  if (StartsNoCase(expression, u"obj_ex")) SelectByCriteria(kCritHasInfo, kOpExists, u"", nullptr, 0.0, 4);
  else if (StartsNoCase(expression, u"id_cont")) ok = QueryIdContains(expression);
  else if (StartsNoCase(expression, u"name_")) ok = QueryName(expression);
  else if (StartsNoCase(expression, u"tip_")) ok = QueryTip(expression);
  else if (StartsNoCase(expression, u"attr_")) ok = QueryAttribute(expression);
  else if (StartsNoCase(expression, u"text_")) ok = QueryText(expression);
  // A family that refuses the expression has run no criterion, so there is nothing to gather.
  if (!ok) return 0;
  Ptr block = nullptr;
  // Allocated once at the largest size, so the callback can store handles without growing the
  // block.
  if (OSM_NewPtr(kQueryMaxResults * static_cast<int32_t>(sizeof(GrObjectHandle)), &block) != 0)
    return 0;
  QueryCollect c{reinterpret_cast<GrObjectHandle*>(block), 0};
  // The criteria are not told about the starting object; it limits only which of the marked
  // objects are gathered.
  if (first) WalkObjects(first, CollectQueryMatch, kCollectFlags, &c);
  if (c.count == 0) {
    // With no match the block goes at once and the caller keeps a null pointer. Otherwise the
    // block is the caller's to dispose of.
    OSM_DisposePtr(block);
    return 0;
  }
  *out = block;
  return c.count;
}

int32_t EvaluateQoreval(Ptr* out, GrObjectHandle first, const char16_t* text) {
  *out = nullptr;
  // The call may stand anywhere in the text and in any letter case, so a text with something
  // before it works too.
  const char16_t* at = text ? STR_FindNoCaseW(text, u"qoreval(") : nullptr;
  if (!at) return 0;
  // 8 is the length of "qoreval(".
  std::u16string e = at + 8;
  Trim(&e);
  // The closing parenthesis must be the last character after trimming. Only that one is removed,
  // so parentheses within a value survive.
  if (e.empty() || e.back() != u')') return 0;
  e.pop_back();
  // Only the part after the last comma can be an option. In "attr_eq=Material,cont=Steel" that
  // part is "cont=Steel", which stays; in "name_ex," it is empty, and the comma is cut off.
  const size_t comma = e.rfind(u',');
  if (comma != std::u16string::npos && comma > 0) {
    std::u16string tail = e.substr(comma + 1);
    Trim(&tail);
    bool recognised = false;
    // Only whether the option is recognised matters here; the behaviour it stands for is not used.
    if (!tail.empty()) ParseLinkBehavior(tail.c_str(), &recognised);
    // The ",cont=" of an attribute query and a value that merely holds a
    // comma stay with the expression; only a behaviour option is cut off.
    if (tail.empty() || (recognised && !StartsNoCase(tail.c_str(), u"cont="))) e.resize(comma);
  }
  // Cutting off an option can leave blanks that stood before its comma.
  Trim(&e);
  if (e.empty()) return 0;
  return EvaluateQueryExpression(first, e.c_str(), out);
}

int32_t EvaluateFragmentQuery(const char16_t* text, GrObjectHandle first, Ptr* out) {
  *out = nullptr;
  // Too long a text is refused whole rather than shortened, since a cut query could match other
  // objects.
  if (!text || !text[0] || STR_LengthW(text) > kQueryMaxChars) return 0;
  return EvaluateQoreval(out, first, text);
}

int32_t QRY_QueryObjects(GrObjectHandle first, const char16_t* query,
                         std::vector<GrObjectHandle>* out) {
  Ptr block = nullptr;
  const int32_t n = EvaluateFragmentQuery(query, first, &block);
  const auto* list = reinterpret_cast<const GrObjectHandle*>(block);
  // Matches are added behind what the vector already holds. They are copied before the block is
  // disposed of; with no match the range is empty.
  if (out) out->insert(out->end(), list, list + n);
  OSM_DisposePtr(block);
  return n;
}

GrObjectHandle QRY_FirstMatch(GrObjectHandle first, const char16_t* query) {
  Ptr block = nullptr;
  const int32_t n = EvaluateFragmentQuery(query, first, &block);
  // The whole query runs even for one result, with the same effects on selection and text
  // information. The first match is the first in walk order, and it is read out before the block
  // goes.
  GrObjectHandle found = n > 0 ? reinterpret_cast<GrObjectHandle*>(block)[0] : nullptr;
  OSM_DisposePtr(block);
  return found;
}
