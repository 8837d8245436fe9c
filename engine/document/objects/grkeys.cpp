// grkeys.cpp: the keys that objects hold into the document's resource tables:
// replacing them after a merge or renumbering, telling whether any object
// still uses one, and the segment-style setters of the editing commands.
#include <algorithm>

#include "engine/document/model/doctables.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grhooks.h"
#include "engine/document/model/grwalk.h"
#include "engine/document/records/textcolorshare.h"

namespace {

// Every live object of the list and its descendants, children before their
// owner; deleted objects are skipped with their children unless asked.
template <typename Fn>
bool EachInTree(GrObjectHandle first, Fn&& fn, bool withDeleted = false) {
  // The result is false when fn stopped the walk and true when it ran to the end, also for an
  // empty list. The successor is read before the children and the object are handed to fn.
  for (GrObjectHandle p = first; p;) {
    GrObjectHandle next = OBJ_Header(p)->next;
    if (withDeleted || OBJ_Header(p)->state != kObjDeleted) {
      if (!EachInTree(OBJ_FirstChild(p), fn, withDeleted)) return false;
      if (!fn(p)) return false;
    }
    p = next;
  }
  return true;
}

// The style records of types 1-3 and 5-8 (lines and the rest have none to
// rewrite here).
template <typename Fn>
void EachStyle(GrObjectHandle obj, Fn&& fn) {
  // Meshes and callouts keep their styles elsewhere and get no call from here, so callers that
  // need them handle them separately.
  const int type = OBJ_Type(obj);
  const bool styled = (type >= GROBJ_POLYLINE && type <= GROBJ_POLYGON) ||
                      (type >= GROBJ_ELLIPSE && type <= GROBJ_BEZIER);
  if (!styled) return;
  bool changed = false;
  for (int32_t i = 0; i < OBJ_PointCount(obj); ++i) {
    // fn sees a copy; it is stored back only when fn changed it.
    const SegmentStyle was = OBJ_SegStyle(obj, i);
    // Because unchanged copies are not stored, callers that only look, such as UsesStyleKey, leave
    // the path as it was.
    SegmentStyle s = was;
    fn(OBJ_SegSelected(obj, i), &s);
    if (s.pen != was.pen || s.lineStyle != was.lineStyle || s.shadow != was.shadow) {
      OBJ_SetSegStyle(obj, i, s);
      changed = true;
    }
  }
  // A pen given to every segment makes their styles one again.
  if (changed) OBJ_PackPath(obj);
}

// The order of these values matters: ReplaceStyleKey uses them as indexes into its tables of
// callout fields.
enum class Slot { kPen, kLineStyle, kShadow };

// Returns a reference, so that one helper serves both the tests and the replacements.
int32_t& Field(SegmentStyle& s, Slot slot) {
  return slot == Slot::kPen ? s.pen : slot == Slot::kLineStyle ? s.lineStyle : s.shadow;
}

// With zeroMeansAll an old key of 0 matches whatever the field holds: field 7, old 0, new 3 gives
// 3. Without it, old 0 changes only a field that is 0.
void Take(int32_t& field, int32_t oldKey, int32_t newKey, bool zeroMeansAll) {
  if (field == oldKey || (zeroMeansAll && oldKey == 0)) field = newKey;
}

// Puts newKey in every place where the object holds the slot's key: the styles of its segments, a
// mesh's one style, the leader and shape of a callout and, for pens, the model state of a group.
// An old key of 0 replaces them all, except in the model state.
void ReplaceStyleKey(GrObjectHandle obj, Slot slot, int32_t oldKey, int32_t newKey) {
  EachStyle(obj, [&](int32_t, SegmentStyle* s) { Take(Field(*s, slot), oldKey, newKey, true); });
  const int type = OBJ_Type(obj);
  if (type == GROBJ_MESH) Take(Field(OBJ_Rec<GrMeshObject>(obj)->style, slot), oldKey, newKey, true);
  if (type == GROBJ_CALLOUT) {
    auto* c = OBJ_Rec<GrCalloutObject>(obj);
    // The entries stand in the order of Slot; a new slot needs its field in both tables.
    int32_t* leader[] = {&c->leaderPen, &c->leaderLineStyle, &c->leaderShadow};
    int32_t* shape[] = {&c->shapePen, &c->shapeLineStyle, &c->shapeShadow};
    Take(*leader[static_cast<int>(slot)], oldKey, newKey, true);
    Take(*shape[static_cast<int>(slot)], oldKey, newKey, true);
  }
  if (slot == Slot::kPen && (type == GROBJ_GROUP || type == GROBJ_3DGROUP) &&
      OBJ_ModelState(obj)) {
    // The hook may answer null for a model state without pens.
    if (int32_t* pens = OBJ_GetHooks()->modelStatePens(obj)) {
      // Here 0 is matched literally, so a call that replaces all pens of an object does not
      // overwrite the two pens of its model state unless they are 0.
      Take(pens[0], oldKey, newKey, false);
      Take(pens[1], oldKey, newKey, false);
    }
  }
}

// The key is compared exactly: 0 has no special meaning here, unlike in ReplaceStyleKey. The
// styles are passed as copies and none is changed, so nothing is written back.
bool UsesStyleKey(GrObjectHandle obj, Slot slot, int32_t key) {
  bool used = false;
  EachStyle(obj, [&](int32_t, SegmentStyle* s) { used |= Field(*s, slot) == key; });
  const int type = OBJ_Type(obj);
  if (type == GROBJ_MESH) used |= Field(OBJ_Rec<GrMeshObject>(obj)->style, slot) == key;
  if (slot == Slot::kPen && (type == GROBJ_GROUP || type == GROBJ_3DGROUP) &&
      OBJ_ModelState(obj)) {
    if (int32_t* pens = OBJ_GetHooks()->modelStatePens(obj)) used |= pens[0] == key || pens[1] == key;
  }
  return used;
}

// Guards the calls that fetch an object's fill; types outside these ranges must not reach them.
// The ranges are the same as those of EachStyle.
bool HasFill(int type) {
  return (type >= GROBJ_POLYLINE && type <= GROBJ_POLYGON) ||
         (type >= GROBJ_ELLIPSE && type <= GROBJ_BEZIER);
}

// ---- colours ----

struct RunColorWork {
  // The request and the answer of one pass over a text: the caller sets the keys and replace, and
  // RunColorSlot fills in found and status.
  int32_t oldKey, newKey;
  bool replace;
  bool found;
  int status;  // kErrMemory when a shared block could not be copied
};

// Called once for each item slot of a text; returning true asks for the next slot. A slot is only
// read until one of its two colours is known to hold the old key, so texts that do not use the
// colour keep sharing their blocks.
bool RunColorSlot(Handle* data, void* context) {
  auto* w = static_cast<RunColorWork*>(context);
  // A smaller block cannot hold the two colours and is passed over.
  if (SL_GetHandleSize(*data) < int32_t(sizeof(TextRunColors))) return true;
  const auto* seen = static_cast<const TextRunColors*>(SL_HandleData(*data));
  if (seen->second.reference != w->oldKey && seen->text.reference != w->oldKey) return true;
  w->found = true;
  if (!w->replace) return false;  // a test stops at the first use
  // Texts of equal colours share a block: this text changes a copy of its own.
  if (TXC_PrivateRunColors(data) != 0) {
    // The other slots are still tried after a failure, and found stays true although this slot
    // keeps the old key.
    w->status = kErrMemory;
    return true;
  }
  // The address is fetched again because making the block private may have put another handle in
  // the slot; the earlier pointer must not be used for writing.
  auto* c = static_cast<TextRunColors*>(SL_HandleData(*data));
  for (ColorSpec* spec : {&c->second, &c->text})
    if (spec->reference == w->oldKey) spec->reference = w->newKey;
  return true;
}

bool RunColors(TEHandle te, int32_t oldKey, int32_t newKey, bool replace, int* status) {
  if (!te) return false;
  RunColorWork work = {oldKey, newKey, replace, false, 0};
  TE_VisitItemSlots(te, RunColorSlot, &work);
  // The caller's status is touched only on failure, so that a later success cannot clear an
  // earlier error.
  if (work.status != 0) *status = work.status;
  return work.found;
}

// The colour slots of an object; shape fill of callouts only when replacing.
// *status becomes kErrMemory when a text's shared colours could not be copied
// to change them (that text keeps the old key).
bool ColorKeys(GrObjectHandle obj, int32_t oldKey, int32_t newKey, bool replace, int* status) {
  bool found = false;
  // One helper does both jobs: it notes a use and, when replacing, also writes the new key.
  // Testing and replacing thus look at the same fields, apart from the callouts.
  auto slot = [&](int32_t& ref) {
    if (ref != oldKey) return;
    found = true;
    if (replace) ref = newKey;
  };
  const int type = OBJ_Type(obj);
  // A fill other than none has its block: changing it in place needs no memory.
  if (HasFill(type) && OBJ_Fill(obj)->kind != kFillNone) {
    FillSpec& f = *OBJ_FillForWrite(obj);
    if (f.kind == kFillSolid) slot(f.color.reference);
    // Only a hatching with a definition of its own carries colours in the object; one without it
    // just names a table entry, which is not looked at here.
    if (f.kind == kFillHatching && f.definition) {
      auto* d = static_cast<FillDefinition*>(SL_HandleData(f.definition));
      slot(d->foreground.reference);
      slot(d->background.reference);
    }
  } else if (type == GROBJ_TEXT) {
    // The frame is changed in a local copy and stored only when one of its colours matched, so a
    // text whose frame does not use the key is left alone.
    GrTextFrame frame = *OBJ_TextFrame(OBJ_Rec<GrTextObject>(obj));
    slot(frame.frameOutline.reference);
    slot(frame.frameFill.reference);
    // A frame naming a table key has its block: changing it needs no memory.
    if (found && replace) OBJ_SetTextFrame(obj, &frame);
    // A test that already found the key in the frame skips the walk through the text. A
    // replacement always does the walk, since both places may hold the key.
    if (!(found && !replace)) found |= RunColors(OBJ_Rec<GrTextObject>(obj)->text, oldKey, newKey, replace, status);
  } else if (type == GROBJ_CALLOUT && replace) {
    FillSpec& f = OBJ_Rec<GrCalloutObject>(obj)->shapeFill;
    if (f.kind == kFillSolid) slot(f.color.reference);
  }
  return found;
}

// Key 0 asks whether the object has any fill of this kind, whatever its key.
bool UsesFillKey(GrObjectHandle obj, int32_t kind, int32_t key) {
  if (!HasFill(OBJ_Type(obj))) return false;
  const FillSpec& f = *OBJ_Fill(obj);
  return f.kind == kind && (key == 0 || f.key == key);
}

// Unlike in UsesFillKey, 0 is no wildcard here: the old key must match exactly. The fill is opened
// for writing only after a match.
void ReplaceFillKey(GrObjectHandle obj, int32_t kind, int32_t oldKey, int32_t newKey) {
  if (!HasFill(OBJ_Type(obj))) return;
  const FillSpec& f = *OBJ_Fill(obj);
  if (f.kind == kind && f.key == oldKey) OBJ_FillForWrite(obj)->key = newKey;
}

}  // namespace

// ---- pens, line styles, shadows ----

void ReplacePenKey(GrObjectHandle obj, int32_t oldKey, int32_t newKey) {
  ReplaceStyleKey(obj, Slot::kPen, oldKey, newKey);
}
// Objects marked as deleted keep their old key, as EachInTree passes them over with their
// children. This holds for the other replacements by tree as well, but not for RemapFontsInTree.
void ReplacePenKeyInTree(GrObjectHandle first, int32_t oldKey, int32_t newKey) {
  // The comma expression does the replacement and then yields true, so that the walk reaches every
  // object.
  EachInTree(first, [&](GrObjectHandle o) { return ReplacePenKey(o, oldKey, newKey), true; });
}
bool ObjectUsesPen(GrObjectHandle obj, int32_t key) { return UsesStyleKey(obj, Slot::kPen, key); }
bool ObjectTreeUsesPen(GrObjectHandle first, int32_t key) {
  // The test is negated twice: the callback returns false at the first user, which stops the walk
  // and makes EachInTree return false, and that becomes true here. An empty list uses nothing and
  // gives false.
  return !EachInTree(first, [&](GrObjectHandle o) { return !ObjectUsesPen(o, key); });
}

void ReplaceLineStyleKey(GrObjectHandle obj, int32_t oldKey, int32_t newKey) {
  ReplaceStyleKey(obj, Slot::kLineStyle, oldKey, newKey);
}
void ReplaceLineStyleKeyInTree(GrObjectHandle first, int32_t oldKey, int32_t newKey) {
  EachInTree(first, [&](GrObjectHandle o) { return ReplaceLineStyleKey(o, oldKey, newKey), true; });
}
bool ObjectUsesLineStyle(GrObjectHandle obj, int32_t key) {
  return UsesStyleKey(obj, Slot::kLineStyle, key);
}
bool ObjectTreeUsesLineStyle(GrObjectHandle first, int32_t key) {
  return !EachInTree(first, [&](GrObjectHandle o) { return !ObjectUsesLineStyle(o, key); });
}

void ReplaceShadowKey(GrObjectHandle obj, int32_t oldKey, int32_t newKey) {
  ReplaceStyleKey(obj, Slot::kShadow, oldKey, newKey);
}
void ReplaceShadowKeyInTree(GrObjectHandle first, int32_t oldKey, int32_t newKey) {
  EachInTree(first, [&](GrObjectHandle o) { return ReplaceShadowKey(o, oldKey, newKey), true; });
}
bool ObjectUsesShadow(GrObjectHandle obj, int32_t key) { return UsesStyleKey(obj, Slot::kShadow, key); }
bool ObjectTreeUsesShadow(GrObjectHandle first, int32_t key) {
  return !EachInTree(first, [&](GrObjectHandle o) { return !ObjectUsesShadow(o, key); });
}

// ---- colours ----

int ReplaceColorKey(GrObjectHandle obj, int32_t oldKey, int32_t newKey) {
  int status = 0;
  // The result says whether the key was found, which does not matter to a replacement; only a
  // failed copy is reported, through status.
  ColorKeys(obj, oldKey, newKey, true, &status);
  return status;
}
int ReplaceColorKeyInTree(GrObjectHandle first, int32_t oldKey, int32_t newKey) {
  int status = 0;
  EachInTree(first, [&](GrObjectHandle o) {
    // The first error is kept and the walk goes on, so one text that could not be changed does not
    // hold back the objects after it. After an error the tree may hold both keys.
    if (const int st = ReplaceColorKey(o, oldKey, newKey); st != 0 && status == 0) status = st;
    return true;
  });
  return status;
}
bool ObjectUsesColor(GrObjectHandle obj, int32_t key) {
  int unused = 0;
  // Without replacing, the new key is never written and no block is copied, so the key is passed
  // twice and the status can be dropped.
  return ColorKeys(obj, key, key, false, &unused);
}
bool ObjectTreeUsesColor(GrObjectHandle first, int32_t key) {
  return !EachInTree(first, [&](GrObjectHandle o) { return !ObjectUsesColor(o, key); });
}

// ---- every key at once ----

namespace {

// Returns true throughout, because all slots are wanted here, where RunColorSlot may stop at a
// first match. The size test is the same.
bool CollectRunColors(Handle* data, void* context) {
  if (SL_GetHandleSize(*data) < int32_t(sizeof(TextRunColors))) return true;
  const auto* c = static_cast<const TextRunColors*>(SL_HandleData(*data));
  auto* colors = static_cast<std::unordered_set<int32_t>*>(context);
  colors->insert(c->second.reference);
  colors->insert(c->text.reference);
  return true;
}

// The keys of one object, as UsesStyleKey, ColorKeys (not replacing) and
// UsesFillKey look at them.
void CollectKeys(GrObjectHandle obj, TreeKeyUsage* u) {
  // The segments of a path mostly share their style: each new one is added.
  SegmentStyle last{};
  // Tells the first segment apart from the zeroed last, so that a real first style of 0/0/0 is
  // still recorded.
  bool any = false;
  EachStyle(obj, [&](int32_t, SegmentStyle* s) {
    // Only neighbours are compared: a path whose styles run A, A, B, A inserts three times, and
    // the sets drop the repeat.
    if (any && s->pen == last.pen && s->lineStyle == last.lineStyle && s->shadow == last.shadow) return;
    u->pens.insert(s->pen);
    u->lineStyles.insert(s->lineStyle);
    u->shadows.insert(s->shadow);
    last = *s;
    any = true;
  });
  const int type = OBJ_Type(obj);
  if (type == GROBJ_MESH) {
    const SegmentStyle& s = OBJ_Rec<GrMeshObject>(obj)->style;
    u->pens.insert(s.pen);
    u->lineStyles.insert(s.lineStyle);
    u->shadows.insert(s.shadow);
  }
  if ((type == GROBJ_GROUP || type == GROBJ_3DGROUP) && OBJ_ModelState(obj)) {
    if (const int32_t* pens = OBJ_GetHooks()->modelStatePens(obj)) {
      u->pens.insert(pens[0]);
      u->pens.insert(pens[1]);
    }
  }
  if (HasFill(type) && OBJ_Fill(obj)->kind != kFillNone) {
    const FillSpec& f = *OBJ_Fill(obj);
    if (f.kind == kFillSolid) u->colors.insert(f.color.reference);
    if (f.kind == kFillHatching && f.definition) {
      const auto* d = static_cast<const FillDefinition*>(SL_HandleData(f.definition));
      u->colors.insert(d->foreground.reference);
      u->colors.insert(d->background.reference);
    }
    // The key is recorded whether or not the hatching has its own definition, as UsesFillKey does
    // not look at the definition either.
    if (f.kind == kFillHatching) u->hatchings.insert(f.key);
    if (f.kind == kFillPattern) u->patterns.insert(f.key);
  } else if (type == GROBJ_TEXT) {
    const GrTextFrame& frame = *OBJ_TextFrame(OBJ_Rec<GrTextObject>(obj));
    u->colors.insert(frame.frameOutline.reference);
    u->colors.insert(frame.frameFill.reference);
    if (TEHandle te = OBJ_Rec<GrTextObject>(obj)->text) TE_VisitItemSlots(te, CollectRunColors, &u->colors);
  }
}

}  // namespace

// One walk gathers the keys of the whole tree, which spares a walk for each key in question. What
// out held before is discarded, so the usage of several trees cannot be added up by repeated calls
// with the same out.
void CollectTreeKeyUsage(GrObjectHandle first, TreeKeyUsage* out) {
  *out = TreeKeyUsage{};
  EachInTree(first, [&](GrObjectHandle o) { return CollectKeys(o, out), true; });
}

// ---- hatchings, patterns, callout styles ----

void ReplaceHatchingKeyInTree(GrObjectHandle first, int32_t oldKey, int32_t newKey) {
  // Only the key changes; the colours in a hatching's own definition stay as they are and belong
  // to ReplaceColorKeyInTree.
  EachInTree(first, [&](GrObjectHandle o) { return ReplaceFillKey(o, kFillHatching, oldKey, newKey), true; });
}
bool ObjectUsesHatching(GrObjectHandle obj, int32_t key) { return UsesFillKey(obj, kFillHatching, key); }
// Through UsesFillKey a key of 0 asks whether the tree has any hatching fill at all.
bool ObjectTreeUsesHatching(GrObjectHandle first, int32_t key) {
  return !EachInTree(first, [&](GrObjectHandle o) { return !ObjectUsesHatching(o, key); });
}

void ReplacePatternKeyInTree(GrObjectHandle first, int32_t oldKey, int32_t newKey) {
  EachInTree(first, [&](GrObjectHandle o) { return ReplaceFillKey(o, kFillPattern, oldKey, newKey), true; });
}
bool ObjectUsesPattern(GrObjectHandle obj, int32_t key) { return UsesFillKey(obj, kFillPattern, key); }
bool ObjectTreeUsesPattern(GrObjectHandle first, int32_t key) {
  return !EachInTree(first, [&](GrObjectHandle o) { return !ObjectUsesPattern(o, key); });
}

// An old key of 0 gives every live callout the new style.
void ReplaceCalloutStyleKeyInTree(GrObjectHandle first, int32_t oldKey, int32_t newKey) {
  EachInTree(first, [&](GrObjectHandle o) {
    if (OBJ_Type(o) == GROBJ_CALLOUT) Take(OBJ_Rec<GrCalloutObject>(o)->styleKey, oldKey, newKey, true);
    return true;
  });
}
// A key of 0 is answered with true as soon as the tree holds a live callout.
bool ObjectTreeUsesCalloutStyle(GrObjectHandle first, int32_t key) {
  return !EachInTree(first, [&](GrObjectHandle o) {
    return !(OBJ_Type(o) == GROBJ_CALLOUT &&
             (key == 0 || OBJ_Rec<GrCalloutObject>(o)->styleKey == key));
  });
}

void RemapFontsInTree(GrObjectHandle first, Handle pairs, int32_t count) {
  EachInTree(
      first,
      [&](GrObjectHandle o) {
        if (OBJ_Type(o) == GROBJ_TEXT) {
          if (TEHandle te = OBJ_Rec<GrTextObject>(o)->text) {
            // Glyph widths differ between fonts, so a text is laid out again, but only when the
            // mapping changed something in it.
            if (TE_RemapFonts(te, pairs, count)) OBJ_GetHooks()->layoutText(o, nullptr);
          }
        } else if (OBJ_Type(o) == GROBJ_CALLOUT) {
          // A callout has just the one text style here, and no layout is asked for.
          TE_MapFontInStyle(pairs, &OBJ_Rec<GrCalloutObject>(o)->text.styleInfo.style, count);
        }
        return true;
      },
      true);
}

// ---- segment styles of the selection ----

void SetSegmentPen(int32_t penKey, SegmentStyle* style, const DocTables* tables) {
  if (!style) return;
  PenEntry pen;
  // With -1 a record keeps its own pen if the tables know it and falls back to pen 1 if they do
  // not, or if there are no tables. Its line style and shadow are not touched.
  if (penKey == -1) {
    style->pen = tables && GetPenEntry(tables, style->pen, &pen) ? pen.key : 1;
    return;
  }
  // Taking the pen away also resets the line style to 1 and removes the shadow, so that nothing of
  // the old pen stays behind.
  if (penKey == kNoKey) {
    *style = {kNoKey, 1, kNoKey};
    return;
  }
  style->pen = penKey;
  // The pen brings its own line style and shadow with it. For a key the tables do not know, the
  // record gets the pen and keeps the other two.
  if (tables && GetPenEntry(tables, penKey, &pen)) {
    style->lineStyle = pen.lineStyle;
    style->shadow = pen.shadow;
  }
}

namespace {

// The records the selection setters change: the selected points of an
// object with selected points, or all of a selected object.
template <typename Fn>
void SelectedRecords(GrObjectHandle obj, Fn&& fn) {
  const int32_t sel = OBJ_Selection(obj);
  if (!(sel & (kSelSelectedMask | kSelPoints))) return;
  // Selected points take precedence over a selected object: with points 1 and 2 of four selected,
  // two records change, while without the points flag all four do.
  const bool onlyPoints = sel & kSelPoints;
  EachStyle(obj, [&](int32_t selected, SegmentStyle* s) {
    if (!onlyPoints || selected) fn(s);
  });
}

// Meshes are not in this list, because ApplyPenToSelectedSegments handles them itself. In the
// other setters they pass this test, but EachStyle then finds no records for them.
bool SetterSkips(int type) {
  return type == GROBJ_LINE || type == GROBJ_THREAD || type == GROBJ_HALFTHREAD ||
         type == GROBJ_TEXT || type >= GROBJ_RASTER;
}

}  // namespace

void ApplyPenToSelectedSegments(const DocTables* tables, GrObjectHandle obj, int32_t penKey) {
  const int type = OBJ_Type(obj);
  if (SetterSkips(type) || !OBJ_Selection(obj)) return;
  if (type == GROBJ_MESH) {
    // A mesh has one style and so needs to be selected as a whole; selected points alone do not
    // change it.
    if (OBJ_Selection(obj) & kSelSelectedMask) SetSegmentPen(penKey, &OBJ_Rec<GrMeshObject>(obj)->style, tables);
    return;
  }
  // These two values are not plain keys: -1 depends on the pen each record has, and kNoKey clears
  // the record. They go through SetSegmentPen one by one.
  if (penKey == -1 || penKey == kNoKey) {
    SelectedRecords(obj, [&](SegmentStyle* s) { SetSegmentPen(penKey, s, tables); });
    return;
  }
  // One pen for every record (SetSegmentPen's work): its entry is looked up
  // once, not once per point, since readers apply a pen to every path.
  PenEntry pen;
  const bool known = tables && GetPenEntry(tables, penKey, &pen);
  SelectedRecords(obj, [&](SegmentStyle* s) {
    s->pen = penKey;
    if (known) {
      s->lineStyle = pen.lineStyle;
      s->shadow = pen.shadow;
    }
  });
}

void SetSelectedSegmentsLineStyle(GrObjectHandle obj, int32_t lineStyleKey) {
  if (SetterSkips(OBJ_Type(obj))) return;
  SelectedRecords(obj, [&](SegmentStyle* s) {
    // A segment without a pen keeps its line style, as SetSegmentPen left it.
    if (s->pen != kNoKey) s->lineStyle = lineStyleKey;
  });
}

// Gives the result of setting the pen and then the line style, but in one pass over the records,
// so a path is rewritten and packed once at most.
void ApplyPenAndLineStyleToSelectedSegments(const DocTables* tables, GrObjectHandle obj,
                                            int32_t penKey, int32_t lineStyleKey) {
  const int type = OBJ_Type(obj);
  // The special cases take the two separate steps: after -1 or kNoKey a record may have no pen,
  // and the second step has to check that for each one.
  if (SetterSkips(type) || !OBJ_Selection(obj) || type == GROBJ_MESH || penKey == -1 ||
      penKey == kNoKey) {
    ApplyPenToSelectedSegments(tables, obj, penKey);
    SetSelectedSegmentsLineStyle(obj, lineStyleKey);
    return;
  }
  PenEntry pen;
  const bool known = tables && GetPenEntry(tables, penKey, &pen);
  // Every record gets the pen, which is not kNoKey: the line style follows.
  SelectedRecords(obj, [&](SegmentStyle* s) {
    s->pen = penKey;
    // The pen's own line style is not taken over, since the given one would replace it at once;
    // only the shadow comes from the pen's entry.
    if (known) s->shadow = pen.shadow;
    s->lineStyle = lineStyleKey;
  });
}

void ClearShadowOfSelectedSegments(GrObjectHandle obj) {
  if (SetterSkips(OBJ_Type(obj))) return;
  SelectedRecords(obj, [&](SegmentStyle* s) {
    if (s->pen != kNoKey) s->shadow = kNoKey;
  });
  // The display lists are released even when no segment was selected or changed; only the types
  // skipped above keep theirs.
  OBJ_GetHooks()->releaseDisplayLists(obj);
}

float MaxPenWidthOfObject(GrObjectHandle obj) {
  DocumentRecord* doc = OBJ_CurrentDocument();
  const auto tablesOf = OBJ_GetDocProcs()->tables;
  // The tables come from the current document, not from the object, so the right document must be
  // current before the call. Without a document or a tables proc, the width lookup gets null
  // tables.
  const DocTables* tables = doc && tablesOf ? tablesOf(doc) : nullptr;
  auto width = [&](int32_t key) { return GetPenWidth(tables, key); };
  const int type = OBJ_Type(obj);
  if (type == GROBJ_MESH) return width(OBJ_Rec<GrMeshObject>(obj)->style.pen);
  // An object without style records, such as a text or a group, gives 0. The pens of its children
  // are not looked at.
  float widest = 0;
  EachStyle(obj, [&](int32_t, SegmentStyle* s) { widest = std::max(widest, width(s->pen)); });
  return widest;
}
