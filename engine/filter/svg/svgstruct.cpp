// svgstruct.cpp: the elements that structure a drawing: g (groups, and
// layers through the extension), a (links), defs with use, switch; and how
// ids and extension attributes become object information.
#include <cstring>

#include "base/qorassert.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/grduplicate.h"
#include "engine/document/model/grhooks.h"
#include "engine/document/transforms/grtransform.h"
#include "engine/document/import/importlimits.h"
#include "engine/document/model/layers.h"
#include "engine/document/model/objinfo.h"
#include "engine/links/fragment/linkfragment.h"
#include "engine/links/targets/linktarget.h"
#include "engine/filter/svg/svginternal.h"
#include "engine/filter/svg/svgreader.h"
#include "qor_common/strings/oscharset.h"
#include "qor_common/strings/ostext.h"

namespace {

// The copy of a text into a fixed field's worth of characters.
std::u16string Field(std::string_view utf8, size_t units) { return SVG_Utf16(utf8).substr(0, units - 1); }

int NewInfo(Handle* info, int32_t objectId) {
  if (*info) return 0;
  return NewObjectInfoWithAutoId(info, objectId);
}

}  // namespace

int SVG_SetObjectId(Handle* info, int32_t objectId, std::string_view value) {
  if (int st = NewInfo(info, objectId); st != 0) return st;
  return SetObjectInfoId(*info, SVG_Utf16(value).c_str());
}

int SVG_EnsureInfo(GrObjectHandle obj) {
  if (!obj) return kErrBadHandle;
  if (OBJ_Info(obj)) return 0;
  Handle* slot = OBJ_ExtraSlot(obj, kObjInfo);
  return slot ? NewInfo(slot, OBJ_Header(obj)->id) : kErrMemory;
}

int SVG_AddExtensionAttribute(SvgImportContext* ctx, const SvgAttr& a, Handle* info, int32_t objectId) {
  const bool extension = SVG_InNamespace(a, kSvgExtensionNamespace);
  // Inside defs the plain attributes are kept, so that a use element can
  // read the definition's presentation attributes again.
  if (!(extension || (ctx->defsDepth > 0 && SVG_IsPlain(a)))) return 0;
  if (int st = NewInfo(info, objectId); st != 0) return st;
  ObjectInfoAttribute attr{};
  const std::u16string uri = SVG_Utf16(a.uri ? a.uri : kSvgNamespace);
  if (SL_NewHandleFromBytes(int32_t((uri.size() + 1) * 2), &attr.nameSpace, uri.c_str()) != 0)
    return kErrMemory;
  const std::u16string prefix = Field(a.prefix ? a.prefix : "", kInfoPrefixChars);
  const std::u16string name = Field(a.localName, kInfoAttrNameChars);
  std::memcpy(attr.prefix, prefix.c_str(), prefix.size() * 2);
  std::memcpy(attr.name, name.c_str(), name.size() * 2);
  attr.type = INFOATTR_STRING;
  const std::u16string value = SVG_Utf16(a.value);
  if (SL_NewHandleFromBytes(int32_t((value.size() + 1) * 2), &attr.value.h, value.c_str()) != 0) {
    ClearObjectInfoAttribute(&attr);
    return kErrMemory;
  }
  const int st = AddObjectInfoAttribute(*info, &attr);
  if (st != 0) ClearObjectInfoAttribute(&attr);
  return st;
}

int SVG_AttachObjectInfo(SvgImportContext*, GrObjectHandle obj, Handle record) {
  SvgElementRecord* r = SVG_Rec(record);
  if (!r || !obj) return 0;
  if (r->info) {
    // The information moves as it is; the object's own (if any) gives way.
    DisposeObjectInfo(OBJ_Info(obj));
    OBJ_SetInfo(obj, nullptr);
    if (OBJ_SetInfo(obj, r->info) != 0) return kErrMemory;  // the record still owns it
    r->info = nullptr;
  }
  return SVG_BuildObjectAnimations(obj, record);
}

int SVG_ReadCommonAttribute(SvgImportContext* ctx, const SvgAttr& a, SvgCommonRead& r, bool* sawId,
                            bool* sawTransform) {
  const std::string_view n = a.localName;
  if (SVG_IsPlain(a) && n == "id" && r.readId) {
    if (*sawId) return 0;
    *sawId = true;
    return SVG_SetObjectId(r.info, r.objectId, a.value);
  }
  if (SVG_IsPlain(a) && n == "transform" && r.own) {
    if (*sawTransform) return 0;
    *sawTransform = true;
    return SVG_ParseTransformList(ctx, a.value, r.own);
  }
  bool consumed = false;
  int st = SVG_ParsePresentationAttribute(ctx, a, r.style, &consumed);
  if (st == 0 && !consumed && r.storeAttributes)
    st = SVG_AddExtensionAttribute(ctx, a, r.info, r.objectId);
  return st;
}

// ---- g and switch ----------------------------------------------------------------------

int SVG_StartGroup(SvgImportContext* ctx, int32_t code, const std::vector<SvgAttr>& attrs) {
  SvgRecordStart start;
  if (int result = 0; !SVG_BeginRecord(ctx, code, GROBJ_GROUP, &start, &result)) return result;
  SvgStackEntry* parent = start.parent;
  Handle record = start.record;
  SvgRecordData* d = start.data;
  std::unique_ptr<SvgStyle> style = std::move(start.style);
  Matrix3 own = kIdentityMatrix3;
  SvgCommonRead r{&SVG_Rec(record)->info, SVG_Rec(record)->hdr.id, style.get(), &own};
  int status = SVG_ReadAttributes(ctx, attrs, r, [&](const SvgAttr& a, int* st) {
    if (code == kSvgG && SVG_InNamespace(a, kSvgExtensionNamespace) &&
        std::strcmp(a.localName, "apstype") == 0) {
      if (a.value.empty()) *st = kErrRefused;
      else if (a.value.substr(0, 5) == "layer") d->layer = true;
      return true;
    }
    return false;
  });
  int16_t render = 0;
  Matrix3 matrix = kIdentityMatrix3;
  if (status == 0 && style->render == 1) {
    SVG_TakeChild(ctx, parent->style.get(), style.get());
    MTX_Multiply3(&parent->matrix, &matrix, &own);
    render = 1;
  }
  const int pushed = SVG_PushElement(ctx, record, code, &matrix, render, std::move(style));
  if (pushed == 0 && render == 1 && code == kSvgSwitch) SVG_SwitchOpen(ctx);
  return status != 0 ? status : pushed;
}

int SVG_EndGroup(SvgImportContext* ctx, int32_t code) {
  SvgStackEntry* top = SVG_DrawnTop(ctx, code);
  if (!top) return 0;
  Handle record = top->object;
  SvgElementRecord* rec = SVG_Rec(record);
  const bool layer = code == kSvgG && rec->data->layer;
  if (IMP_ChargeObjects(1) != 0) return IMP_Status();
  GrObjectHandle obj = layer ? NewLayer(nullptr, u"") : NewGroupObject();
  if (!obj) return kErrMemory;
  int status = SVG_AttachObjectInfo(ctx, obj, record);
  if (status != 0) {
    DeleteObject(&obj, nullptr, false);
    return status;
  }
  if (layer) {
    // The layer is named after its id, "_x0020_" standing for a blank.
    char16_t id[256] = {};
    if (Handle info = OBJ_Info(obj)) GetObjectInfoId(id, info, 255);
    std::u16string name = id;
    for (size_t at; (at = name.find(u"_x0020_")) != std::u16string::npos;) name.replace(at, 7, u" ");
    if (name.rfind(u"AUTOID_", 0) == 0) name.clear();
    auto* l = OBJ_Rec<GrLayerObject>(obj);
    const size_t n = std::min<size_t>(name.size(), kLayerNameChars - 1);
    std::memcpy(l->name, name.c_str(), n * 2);
    l->name[n] = 0;
  }
  SVG_SetPlacement(ctx, &top->matrix);
  // A group or layer keeps its place (its children were placed one by
  // one): only its animations follow, which needs no memory.
  [[maybe_unused]] const int placed = SVG_PlaceObject(ctx, obj);
  QOR_ASSERT(placed == 0);
  // A group keeps its children itself: moving them needs no memory.
  (void)SVG_MoveChildren(record, obj);
  // Styled with its members in place: a hidden group's visibility goes to
  // them where one of them says visible.
  if (status = SVG_ApplyStyle(ctx, top->style.get(), obj, false, 1); status != 0) {
    DeleteObject(&obj, nullptr, false);
    return status;
  }
  const int attached = SVG_AttachToParent(rec->hdr.parent, obj);
  if (attached == 0) SVG_RemoveDuplicateAnimations(obj);
  SVG_FreeElementRecord(record);
  top->object = nullptr;
  return attached;
}

// ---- defs and use ------------------------------------------------------------------------

int SVG_StartDefs(SvgImportContext* ctx) {
  ++ctx->defsDepth;
  SvgStackEntry* parent = SVG_TopElement(ctx);
  if (!SVG_IsRendered(ctx) || !parent->style)
    return SVG_PushElement(ctx, nullptr, kSvgDefs, nullptr, 0, nullptr);
  ObjectDocState* state = OBJ_DocState(ctx->doc);
  GrObjectHandle layer = FindLayerByName(state->drawing, u"SVG-Defs");
  if (!layer) {
    layer = NewLayer(nullptr, u"SVG-Defs");
    if (!layer) return SVG_PushElement(ctx, nullptr, kSvgDefs, nullptr, 0, nullptr), kErrMemory;
    auto* l = OBJ_Rec<GrLayerObject>(layer);
    l->printable = l->exportable = 0;
    AppendObjects(&state->drawing, layer, nullptr, false);
    if (state->root) (void)OBJ_SetFirstChild(state->root, state->drawing);
  }
  auto style = std::make_unique<SvgStyle>();
  SVG_InitStyle(style.get(), ctx->defaultFont);
  SVG_TakeChild(ctx, parent->style.get(), style.get());
  return SVG_PushElement(ctx, layer, kSvgDefs, &kIdentityMatrix3, 1, std::move(style));
}

namespace {

GrObjectHandle FindByInfoId(GrObjectHandle first, const char16_t* id) {
  char16_t text[256];
  for (GrObjectHandle o = first; o; o = NextInTree(o)) {
    if (!OBJ_IsLive(o) || !OBJ_Info(o)) continue;
    GetObjectInfoId(text, OBJ_Info(o), 255);
    if (STR_CompareW(text, id) == 0) return o;
  }
  return nullptr;
}

// The last object of the tree walk with the information id: elements end
// up at the front of their parent's list, so the last one met is the one
// drawn first, the element itself rather than a copy a use made of it.
GrObjectHandle FindLastByInfoId(GrObjectHandle first, const char16_t* id) {
  GrObjectHandle last = nullptr;
  for (GrObjectHandle o = FindByInfoId(first, id); o; o = FindByInfoId(NextInTree(o), id)) last = o;
  return last;
}

// Objects and points of a tree, so that a copy is charged for all it makes
// (uses of uses would otherwise multiply without bound).
void CountTree(GrObjectHandle obj, int64_t* objects, int64_t* points) {
  ++*objects;
  *points += OBJ_PointCount(obj);
  for (GrObjectHandle c = OBJ_FirstChild(obj); c; c = OBJ_Header(c)->next)
    CountTree(c, objects, points);
}

// The copy's stored attributes are read again as presentation attributes,
// completed from the style of what it is used under, and applied.
void Restyle(SvgImportContext* ctx, GrObjectHandle obj, const SvgStyle* parent, double scale) {
  for (; obj; obj = OBJ_Header(obj)->next) {
    if (!OBJ_IsLive(obj)) continue;
    SvgStyle style;
    SVG_DefaultStyle(&style, ctx->defaultFont);
    for (uint8_t& f : style.specified) f = 0;
    if (Handle info = OBJ_Info(obj)) {
      ObjectInfoAttribute attr{};
      for (int32_t i = 0; GetObjectInfoAttribute(i, &attr, info); ++i) {
        if (attr.type != INFOATTR_STRING || !attr.value.h) continue;
        const std::string name = SVG_Utf8(attr.name);
        const std::string value = SVG_Utf8(static_cast<const char16_t*>(SL_HandleData(attr.value.h)));
        std::string uri;
        if (attr.nameSpace) uri = SVG_Utf8(static_cast<const char16_t*>(SL_HandleData(attr.nameSpace)));
        SvgAttr a{name.c_str(), nullptr, uri.empty() ? nullptr : uri.c_str(), value};
        bool consumed = false;
        SVG_ParsePresentationAttribute(ctx, a, &style, &consumed);
      }
    }
    SVG_InheritStyle(parent, &style);
    SVG_ApplyStyle(ctx, &style, obj, false, scale);
    if (OBJ_FirstChild(obj)) Restyle(ctx, OBJ_FirstChild(obj), &style, scale);
  }
}

// The full inverse of an affine Matrix3; false when it has none.
bool InvertAffine(const Matrix3& in, Matrix3* out) {
  if (!MTX_InvertLinear3(out, &in)) return false;
  const double tx = in.m[6], ty = in.m[7];
  out->m[6] = -(tx * out->m[0] + ty * out->m[3]);
  out->m[7] = -(tx * out->m[1] + ty * out->m[4]);
  return true;
}

// The element a use names: a definition (styled again where it is used),
// else any element drawn (styled where it stands, so its copy keeps that
// style), in an element still open as well while the file is read.
GrObjectHandle FindUsed(SvgImportContext* ctx, const std::u16string& ref, bool* restyle) {
  GrObjectHandle defs = FindLayerByName(OBJ_DocState(ctx->doc)->drawing, u"SVG-Defs");
  GrObjectHandle found = defs ? FindByInfoId(OBJ_FirstChild(defs), ref.c_str()) : nullptr;
  *restyle = found != nullptr;
  if (!found && ctx->root) found = FindLastByInfoId(OBJ_FirstChild(ctx->root), ref.c_str());
  for (auto e = ctx->stack.rbegin(); !found && e != ctx->stack.rend(); ++e)
    if (e->object && SVG_IsRecord(ctx, e->object))
      found = FindLastByInfoId(OBJ_FirstChild(e->object), ref.c_str());
  return found;
}

// A copy of the used element drawn in the use element's coordinate system:
// taken out of the coordinate system of the elements around the original
// (and out of the viewport), then placed by the use's matrix. 0 with *copy
// null when the copy would exceed the import's budget or that system has
// no inverse; a refused transform's status otherwise.
int CopyUsed(SvgImportContext* ctx, GrObjectHandle found, const Matrix3& place, GrObjectHandle* copy,
             double* scale) {
  *copy = nullptr;
  Matrix3 around = kIdentityMatrix3;
  if (auto it = ctx->ancestors.find(found); it != ctx->ancestors.end()) around = it->second;
  Matrix3 placed, inverse;
  MTX_Multiply3(&ctx->viewport, &placed, &around);  // around x viewport
  if (!InvertAffine(placed, &inverse)) return 0;
  int64_t objects = 0, points = 0;
  CountTree(found, &objects, &points);
  if (IMP_ChargeObjects(objects) != 0 || IMP_ChargePoints(points) != 0 ||
      DuplicateObject(found, copy) != 0 || !*copy)
    return 0;
  Matrix3 m = inverse;
  MTX_Multiply3(&place, &m, &m);
  MTX_Multiply3(&ctx->viewport, &m, &m);
  MTX_SetCurrent3(&m);
  *scale = SVG_MatrixScale(&m);
  const int status = TransformObject(nullptr, *copy, false, kXformGeometry | kXformFill);
  if (status != 0) DeleteObject(copy, nullptr, false);
  return status;
}

// Whether obj is the group or one of the groups around it.
bool Encloses(GrObjectHandle obj, GrObjectHandle group) {
  for (GrObjectHandle g = group; g; g = OBJ_Header(g)->parent)
    if (g == obj) return true;
  return false;
}

void CollectTree(GrObjectHandle first, std::unordered_map<GrObjectHandle, bool>* live) {
  for (GrObjectHandle o = first; o; o = NextInTree(o))
    if (OBJ_IsLive(o)) (*live)[o] = true;
}

}  // namespace

void SVG_ResolvePendingUses(SvgImportContext* ctx) {
  if (ctx->pendingUses.empty()) return;
  // Groups dropped since (with an element that failed) are not filled.
  std::unordered_map<GrObjectHandle, bool> live;
  if (ctx->root) CollectTree(OBJ_FirstChild(ctx->root), &live);
  if (GrObjectHandle defs = FindLayerByName(OBJ_DocState(ctx->doc)->drawing, u"SVG-Defs"))
    CollectTree(OBJ_FirstChild(defs), &live);
  // From the last: a use that names an element holding a later use finds
  // that use filled already.
  for (auto p = ctx->pendingUses.rbegin(); p != ctx->pendingUses.rend(); ++p) {
    if (!live.count(p->group)) continue;
    bool restyle = false;
    GrObjectHandle found = FindUsed(ctx, p->ref, &restyle);
    if (!found || Encloses(found, p->group)) continue;  // none, or a use of itself
    GrObjectHandle copy = nullptr;
    double scale = 1;
    if (CopyUsed(ctx, found, p->place, &copy, &scale) != 0 || !copy) continue;
    if (AddChildren(p->group, copy, false) != 0) {
      DeleteObject(&copy, nullptr, false);
      continue;
    }
    if (restyle) Restyle(ctx, copy, &p->style, scale);
  }
  ctx->pendingUses.clear();
}

int SVG_StartUse(SvgImportContext* ctx, const std::vector<SvgAttr>& attrs) {
  SvgRecordStart start;
  if (int result = 0; !SVG_BeginRecord(ctx, kSvgUse, GROBJ_GROUP, &start, &result)) return result;
  SvgStackEntry* parent = start.parent;
  Handle record = start.record;
  SvgRecordData* d = start.data;
  std::unique_ptr<SvgStyle> style = std::move(start.style);
  Matrix3 own = kIdentityMatrix3;
  double x = 0, y = 0;
  std::u16string ref;
  SvgCommonRead r{&SVG_Rec(record)->info, SVG_Rec(record)->hdr.id, style.get(), &own};
  int status = SVG_ReadAttributes(ctx, attrs, r, [&](const SvgAttr& a, int*) {
    const std::string_view n = a.localName;
    if (SVG_IsPlain(a) && n == "x") return x = SVG_FirstNumber(a.value), true;
    if (SVG_IsPlain(a) && n == "y") return y = SVG_FirstNumber(a.value), true;
    if (n == "href" && (!a.uri || SVG_InNamespace(a, kXLinkNamespace))) {
      UrlFragmentRecord link;
      InitLinkFragment(&link);
      ParseLinkString(&link, SVG_Utf16(a.value).substr(0, kLinkTextUnits - 1).c_str());
      ref = link.objectId;
      return true;
    }
    return false;
  });
  int16_t render = 0;
  Matrix3 matrix = kIdentityMatrix3;
  if (status == 0 && style->render == 1) {
    Matrix3 inverse;
    if (ctx->defsDepth == 0 && !ref.empty() && InvertAffine(ctx->viewport, &inverse)) {
      Matrix3 place = kIdentityMatrix3;
      MTX_Translate3(x * ctx->s, -y * ctx->s, &place);
      MTX_Multiply3(&own, &place, &place);
      MTX_Multiply3(&parent->matrix, &place, &place);
      matrix = place;
      bool restyle = false;
      GrObjectHandle found = FindUsed(ctx, ref, &restyle);
      d->useRestyles = restyle;
      GrObjectHandle copy = nullptr;
      if (found) {
        status = CopyUsed(ctx, found, place, &copy, &d->useScale);
        if (copy) AddChildren(record, copy, false);
      } else {
        // An element later in the file: found once all has been read.
        d->pendingRef = ref;
      }
    }
    SVG_TakeChild(ctx, parent->style.get(), style.get());
    render = 1;
  }
  const int pushed = SVG_PushElement(ctx, record, kSvgUse, &matrix, render, std::move(style));
  return status != 0 ? status : pushed;
}

int SVG_EndUse(SvgImportContext* ctx) {
  SvgStackEntry* top = SVG_DrawnTop(ctx, kSvgUse);
  if (!top) return 0;
  Handle record = top->object;
  SvgElementRecord* rec = SVG_Rec(record);
  if (IMP_ChargeObjects(1) != 0) return IMP_Status();
  GrObjectHandle obj = NewGroupObject();
  if (!obj) return kErrMemory;
  SVG_AttachObjectInfo(ctx, obj, record);
  (void)SVG_MoveChildren(record, obj);  // a group: needs no memory
  if (rec->data->useRestyles) Restyle(ctx, OBJ_FirstChild(obj), top->style.get(), rec->data->useScale);
  if (!rec->data->pendingRef.empty()) {
    try {
      SvgPendingUse pending;
      pending.group = obj;
      pending.ref = rec->data->pendingRef;
      pending.place = top->matrix;
      pending.style = *top->style;
      ctx->pendingUses.push_back(std::move(pending));
    } catch (const std::bad_alloc&) {
      // Without room to remember it, the use stays empty as one naming nothing.
    }
  }
  const int attached = SVG_AttachToParent(rec->hdr.parent, obj);
  SVG_FreeElementRecord(record);
  top->object = nullptr;
  return attached;
}

// ---- a -------------------------------------------------------------------------------------

int SVG_StartLink(SvgImportContext* ctx, const std::vector<SvgAttr>& attrs) {
  SvgRecordStart start;
  if (int result = 0; !SVG_BeginRecord(ctx, kSvgA, GROBJ_GROUP, &start, &result)) return result;
  SvgStackEntry* parent = start.parent;
  Handle record = start.record;
  SvgRecordData* d = start.data;
  std::unique_ptr<SvgStyle> style = std::move(start.style);
  Matrix3 own = kIdentityMatrix3;
  Handle ignoredInfo = nullptr;
  SvgCommonRead r{&ignoredInfo, 0, style.get(), &own};
  r.storeAttributes = false;
  int status = SVG_ReadAttributes(ctx, attrs, r, [&](const SvgAttr& a, int*) {
    const std::string_view n = a.localName;
    const bool xlinkOrPlain = !a.uri || SVG_InNamespace(a, kXLinkNamespace);
    if (SVG_IsPlain(a) && n == "id") return true;  // read and not used
    if (xlinkOrPlain && n == "href") return d->href = Field(a.value, 2048), true;
    if (xlinkOrPlain && n == "title") return d->title = Field(a.value, 256), true;
    if (SVG_IsPlain(a) && n == "target") {
      d->target = Field(a.value, 256);
      d->haveTarget = true;
      return true;
    }
    if (xlinkOrPlain && n == "show") {
      if (!d->haveTarget && a.value.substr(0, 3) == "new") d->target = u"_blank";
      return true;
    }
    if (SVG_IsPlain(a) && n == "onclick") return true;
    if (SVG_InNamespace(a, kSvgExtensionNamespace) && n == "sequenceLink")
      return d->sequenceLink = std::string(a.value), true;
    return false;
  });
  DisposeObjectInfo(ignoredInfo);
  int16_t render = 0;
  Matrix3 matrix = kIdentityMatrix3;
  if (status == 0 && style->render == 1) {
    if (!d->sequenceLink.empty()) d->href = Field("#" + d->sequenceLink, 2048);
    SVG_TakeChild(ctx, parent->style.get(), style.get());
    MTX_Multiply3(&parent->matrix, &matrix, &own);
    render = 1;
  }
  const int pushed = SVG_PushElement(ctx, record, kSvgA, &matrix, render, std::move(style));
  return status != 0 ? status : pushed;
}

int SVG_EndLink(SvgImportContext* ctx) {
  SvgStackEntry* top = SVG_DrawnTop(ctx, kSvgA);
  if (!top) return 0;
  Handle record = top->object;
  SvgElementRecord* rec = SVG_Rec(record);
  SvgRecordData* d = rec->data;
  SVG_SetPlacement(ctx, &top->matrix);
  GrObjectHandle chain = OBJ_TakeChildren(record);
  int status = 0;
  for (GrObjectHandle o = chain; o; o = OBJ_Header(o)->next) {
    if (status == 0) status = SVG_EnsureInfo(o);
    if (status != 0 || d->href.empty()) continue;
    LinkTargetRecord link;
    ParseLinkTargetText(d->href.c_str(), &link);
    if (link.targetWindow == kTargetReplace && !d->target.empty()) {
      link.targetWindow = ParseTargetWindow(d->target.c_str());
      if (link.targetWindow == kTargetFrame) {
        const size_t n = std::min<size_t>(d->target.size(), kLinkNameUnits - 1);
        std::memcpy(link.frameName, d->target.c_str(), n * 2);
        link.frameName[n] = 0;
      }
    }
    Handle encoded = nullptr;
    if (EncodeLinkTarget(&link, &encoded) == 0 && encoded) {
      if (AddLinkAttribute(OBJ_Info(o), encoded) != 0) SL_DisposeHandle(encoded);
    }
  }
  // Its animations run on every child: built on the first, copied to the rest.
  if (status == 0 && chain && d->timing) {
    status = SVG_BuildObjectAnimations(chain, record);
    for (GrObjectHandle o = OBJ_Header(chain)->next; status == 0 && o; o = OBJ_Header(o)->next)
      status = OBJ_GetHooks()->copySequences(chain, o);
  }
  // The a element leaves no object: its children go to its parent, in order.
  if (chain) {
    if (int st = AddChildren(rec->hdr.parent, chain, true)) {
      DeleteObjectList(&chain, false, false, false);
      if (status == 0) status = st;
    }
  }
  SVG_FreeElementRecord(record);
  top->object = nullptr;
  return status;
}
