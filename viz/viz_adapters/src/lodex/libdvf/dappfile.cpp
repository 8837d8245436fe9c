// dappfile.cpp: appearances and the appearance file (dappfile.h).
#include "viz/viz_adapters/src/lodex/libdvf/dappfile.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/libdgl/dgldump.h"

namespace {

// Row-major and column-major readings of an identity matrix are the same, so this table does not
// depend on the convention the texture matrix uses.
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

char* Dup(const char* text) { return text ? dpgStrdup(text) : nullptr; }

// The new text is duplicated before the old one is freed, so `text` may point into the string that
// `*slot` currently holds.
void Replace(char** slot, const char* text) {
  char* copy = Dup(text);
  free(*slot);
  *slot = copy;
}

// Two missing texts are equal, but a missing text and an empty one are not.
bool TextEqual(const char* a, const char* b) {
  if (!a || !b) return a == b;
  return std::strcmp(a, b) == 0;
}

// The byte of a scaled value, as colours and opacities are compared.
// Values read from files can be anything: one that is no number or too
// large for the integer conversion counts as byte 0.
uint8_t ScaledByte(float value, float scale) {
  // Adding 0.5 before truncation rounds non-negative values to the nearest step: with scale 255, a
  // component of 0.5 gives 128.0 and so byte 128, and 1.0 gives 255.5 and so 255.
  const float t = std::trunc(value * scale + 0.5f);
  // The test is written negated so that a NaN, for which every comparison is false, also takes
  // this exit. The bound lies just under the largest long long, which keeps the cast below
  // defined.
  if (!(std::fabs(t) < 9.0e18f)) return 0;
  // Out-of-range values wrap instead of being clamped: 2.0 at scale 255 becomes 510 and then 254,
  // and -1.0 becomes -254 and then 2.
  return static_cast<uint8_t>(static_cast<long long>(t) & 0xff);
}

// Appends `item` to a first/last list of records with `next` and `file`.
template <class T>
void Append(T** first, T** last, T* item, dappFile* file) {
  // Whatever link the item carried is overwritten, so it must not still be in another list.
  // Records copied by plain struct assignment rely on this to lose their source's link and owner.
  item->next = nullptr;
  item->file = file;
  if (*last) (*last)->next = item;
  else *first = item;
  *last = item;
}

template <class T>
void Unlink(T** first, T** last, T* item) {
  // The lists are singly linked, so the predecessor is tracked on the way. It is needed both to
  // bridge the gap and to become the new tail when the last item goes; removing the only item
  // leaves both ends null.
  T* prev = nullptr;
  for (T* p = *first; p; prev = p, p = p->next) {
    if (p != item) continue;
    if (prev) prev->next = p->next;
    else *first = p->next;
    if (*last == p) *last = prev;
    break;
  }
  item->next = nullptr;
  item->file = nullptr;
}

// The returned pointer tells the caller who owns `item`: if it is `item` itself the list now holds
// it, otherwise an equal record came first and `item` was left untouched. Offering a record that
// is already listed cannot append it twice, because a record equals itself.
template <class T, class Eq>
T* AddUnique(T** first, T** last, T* item, dappFile* file, Eq equal) {
  if (!file || !item) return item;
  for (T* p = *first; p; p = p->next)
    if (equal(p, item) == 0) return p;
  Append(first, last, item, file);
  return item;
}

// The match is by content, so the result is a record of the searched list even when `item` belongs
// to another file. With several equal records the first one wins.
template <class T, class Eq>
T* FindEqual(T* first, const T* item, Eq equal) {
  if (!item) return nullptr;
  for (T* p = first; p; p = p->next)
    if (equal(p, item) == 0) return p;
  return nullptr;
}

void HexColour(std::string* out, const float c[3]) {
  // Six hexadecimal digits and the terminator need seven characters, as each component is reduced
  // to one byte first.
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02x%02x%02x", dappColorByte(c[0]), dappColorByte(c[1]),
                dappColorByte(c[2]));
  *out += buf;
}

}  // namespace

uint8_t dappColorByte(float component) { return ScaledByte(component, 255.0f); }

// ---- files -----------------------------------------------------------------

namespace {

// The kernel's dump writes an appearance's colour through this: the
// material's first colour.
bool dappDumpColour(const dappAppearance* appearance, float rgb[3]) {
  // Without a material there is no colour to give; false is returned and `rgb` is left unwritten.
  if (!appearance->material) return false;
  for (int i = 0; i < 3; ++i) rgb[i] = appearance->material->ambient[i];
  return true;
}

}  // namespace

dappFile* dappFileCreate() {
  // The hook is set here and in dappAppearanceCreate, so it is in place before any appearance made
  // by this code exists, with or without a file. Setting it again is harmless, since the value is
  // the same.
  dglDumpAppearanceColour = dappDumpColour;
  return static_cast<dappFile*>(dpgCalloc(1, sizeof(dappFile)));
}

// Each free call unlinks the head record, which is what moves these loops forward. Appearances go
// first because they only refer to the other records; once they are gone, the reference clearing
// done for each style, texture and material has no appearances left to walk.
void dappFileFree(dappFile* file) {
  if (!file) return;
  while (file->firstAppearance) dappAppearanceFree(file->firstAppearance);
  while (file->firstLineStyle) dappLineStyleFree(file->firstLineStyle);
  while (file->firstTexture) dappTextureFree(file->firstTexture);
  while (file->firstMaterial) dappMaterialFree(file->firstMaterial);
  free(file);
}

dappFile* dappFileCopy(dappFile* file, bool link) {
  dappFile* copy = dappFileCreate();
  if (!file) return copy;
  // The shared records are copied before the appearances, because dappAppearanceCopyToFile looks
  // up its material, line style and textures in the new file's lists.
  for (dappMaterial* m = file->firstMaterial; m; m = m->next) {
    // A material owns no texts, so a struct copy is enough; Append then replaces the copied link
    // and owner. Line styles and textures own strings and need their own copy functions.
    auto* c = static_cast<dappMaterial*>(dpgMalloc(sizeof(dappMaterial)));
    *c = *m;
    Append(&copy->firstMaterial, &copy->lastMaterial, c, copy);
  }
  for (dappLineStyle* s = file->firstLineStyle; s; s = s->next)
    Append(&copy->firstLineStyle, &copy->lastLineStyle, dappLineStyleCopy(s), copy);
  for (dappTexture* t = file->firstTexture; t; t = t->next)
    Append(&copy->firstTexture, &copy->lastTexture, dappTextureCopy(t), copy);
  for (dappAppearance* a = file->firstAppearance; a; a = a->next) {
    dappAppearance* c = dappAppearanceCopyToFile(a, copy);
    // Appending directly, not through dappFileAddAppearance, keeps the source's order and names:
    // nothing is renamed, and appearances sharing a name all survive.
    Append(&copy->firstAppearance, &copy->lastAppearance, c, copy);
    if (link) {
      a->partner = c;
      c->partner = a;
    }
  }
  return copy;
}

// ---- materials ---------------------------------------------------------------

dappMaterial* dappMaterialCreate() {
  auto* m = static_cast<dappMaterial*>(dpgCalloc(1, sizeof(dappMaterial)));
  for (int i = 0; i < 3; ++i) m->ambient[i] = m->diffuse[i] = 1.0f;
  m->opacity = 1.0f;
  return m;
}

dappMaterial* dappMaterialFromColor(const float colour[3]) {
  dappMaterial* m = dappMaterialCreate();
  for (int i = 0; i < 3; ++i) {
    m->ambient[i] = colour[i];
    // For pure red this gives a diffuse red of 0.85, which is byte 217 when compared or written in
    // a name.
    m->diffuse[i] = 0.85f * colour[i];
    m->specular[i] = 0.8f;
  }
  m->power = 32.0f;
  return m;
}

// Fields are copied one by one into a fresh record so that its link and owner stay null. A field
// added to dappMaterial must be added here as well, and in dappMaterialEqual if it should tell
// materials apart.
dappMaterial* dappMaterialCopy(const dappMaterial* material) {
  dappMaterial* c = dappMaterialCreate();
  std::memcpy(c->ambient, material->ambient, sizeof c->ambient);
  std::memcpy(c->diffuse, material->diffuse, sizeof c->diffuse);
  std::memcpy(c->specular, material->specular, sizeof c->specular);
  c->power = material->power;
  std::memcpy(c->emissive, material->emissive, sizeof c->emissive);
  c->opacity = material->opacity;
  return c;
}

int dappColorEqual(const float a[3], const float b[3]) {
  for (int i = 0; i < 3; ++i)
    if (dappColorByte(a[i]) != dappColorByte(b[i])) return 1;
  return 0;
}

int dappMaterialEqual(const dappMaterial* a, const dappMaterial* b) {
  if (a == b) return 0;
  if (!a || !b) return 1;
  if (dappColorEqual(a->ambient, b->ambient) || dappColorEqual(a->diffuse, b->diffuse) ||
      dappColorEqual(a->specular, b->specular) || dappColorEqual(a->emissive, b->emissive))
    return 1;
  // Power is compared in half steps: 32.0 and 32.1 both give byte 64, while 32.5 gives 65. The
  // byte wraps, so 128 compares like 0.
  if (ScaledByte(a->power, 2.0f) != ScaledByte(b->power, 2.0f)) return 1;
  return ScaledByte(a->opacity, 255.0f) != ScaledByte(b->opacity, 255.0f);
}

// Without a file the given record comes straight back, unowned and not compared with anything.
dappMaterial* dappFileAddMaterial(dappFile* file, dappMaterial* material) {
  return file ? AddUnique(&file->firstMaterial, &file->lastMaterial, material, file,
                          dappMaterialEqual)
              : material;
}

dappLineStyle* dappFileAddLineStyle(dappFile* file, dappLineStyle* style) {
  return file ? AddUnique(&file->firstLineStyle, &file->lastLineStyle, style, file,
                          dappLineStyleEqual)
              : style;
}

dappTexture* dappFileAddTexture(dappFile* file, dappTexture* texture) {
  return file ? AddUnique(&file->firstTexture, &file->lastTexture, texture, file,
                          dappTextureEqual)
              : texture;
}

void dappMaterialUnlink(dappMaterial* material) {
  dappFile* file = material ? material->file : nullptr;
  if (!file) return;
  Unlink(&file->firstMaterial, &file->lastMaterial, material);
  // Only appearances in the same file are searched. An appearance that is in no file keeps its
  // pointer, so its holder must clear that before the material is freed.
  for (dappAppearance* a = file->firstAppearance; a; a = a->next)
    if (a->material == material) a->material = nullptr;
}

void dappTextureUnlink(dappTexture* texture) {
  dappFile* file = texture ? texture->file : nullptr;
  if (!file) return;
  Unlink(&file->firstTexture, &file->lastTexture, texture);
  for (dappAppearance* a = file->firstAppearance; a; a = a->next) {
    // One texture may fill several slots of the same appearance, so all four are checked without
    // stopping at a match.
    for (dappTexture** slot : {&a->diffuseTexture, &a->opacityTexture, &a->environmentTexture,
                               &a->bumpTexture})
      if (*slot == texture) *slot = nullptr;
  }
}

void dappLineStyleUnlink(dappLineStyle* style) {
  dappFile* file = style ? style->file : nullptr;
  if (!file) return;
  Unlink(&file->firstLineStyle, &file->lastLineStyle, style);
  for (dappAppearance* a = file->firstAppearance; a; a = a->next)
    if (a->lineStyle == style) a->lineStyle = nullptr;
}

void dappMaterialFree(dappMaterial* material) {
  if (!material) return;
  // Unlinking has to come before the free, since it reads the owner from the record and clears the
  // pointers that would otherwise dangle.
  dappMaterialUnlink(material);
  free(material);
}

void dappTextureFree(dappTexture* texture) {
  if (!texture) return;
  dappTextureUnlink(texture);
  free(texture->name);
  free(texture->detailMap);
  free(texture);
}

void dappLineStyleFree(dappLineStyle* style) {
  if (!style) return;
  dappLineStyleUnlink(style);
  free(style->name);
  free(style);
}

dappMaterial* dappFileGetCreateMaterialFromColor(dappFile* file, const float colour[3]) {
  dappMaterial* made = dappMaterialFromColor(colour);
  dappMaterial* kept = dappFileAddMaterial(file, made);
  // A plain free is enough for the rejected material: it never entered a list and owns no texts.
  // With a null file `kept` is `made`, and the caller becomes its owner.
  if (kept != made) free(made);
  return kept;
}

// ---- textures and line styles --------------------------------------------------

dappTexture* dappTextureCreate() {
  auto* t = static_cast<dappTexture*>(dpgCalloc(1, sizeof(dappTexture)));
  std::memcpy(t->matrix, kIdentity, sizeof kIdentity);
  return t;
}

dappTexture* dappTextureCopy(const dappTexture* texture) {
  dappTexture* t = dappTextureCreate();
  // The fresh record has null texts, link and owner; the assignment frees nothing and preserves
  // those nulls, so the copy is in no file.
  dappTextureAssign(t, texture);
  return t;
}

void dappTextureAssign(dappTexture* target, const dappTexture* source) {
  // Self-assignment must stop here, because the target's texts are freed before the source's are
  // duplicated.
  if (target == source) return;
  dappTexture* next = target->next;
  dappFile* file = target->file;
  free(target->name);
  free(target->detailMap);
  *target = *source;
  // After the struct copy both records point at the source's strings. Duplicating them gives each
  // its own, without which freeing both would free the same text twice.
  target->name = Dup(source->name);
  target->detailMap = Dup(source->detailMap);
  target->next = next;
  target->file = file;
}

int dappTextureEqual(const dappTexture* a, const dappTexture* b) {
  if (a == b) return 0;
  if (!a || !b) return 1;
  if (!TextEqual(a->name, b->name) || !TextEqual(a->detailMap, b->detailMap)) return 1;
  if (a->minify != b->minify || a->magnify != b->magnify || a->clampU != b->clampU ||
      a->clampV != b->clampV)
    return 1;
  // The matrix is compared bit for bit, unlike colours: 0.0 and -0.0 count as different here.
  return std::memcmp(a->matrix, b->matrix, sizeof a->matrix) != 0;
}

dappLineStyle* dappLineStyleCreate() {
  return static_cast<dappLineStyle*>(dpgCalloc(1, sizeof(dappLineStyle)));
}

dappLineStyle* dappLineStyleCopy(const dappLineStyle* style) {
  dappLineStyle* s = dappLineStyleCreate();
  *s = *style;
  // The struct copy also brought over the source's list link and owner, which must not stay on a
  // record that is in no list.
  s->next = nullptr;
  s->file = nullptr;
  s->name = Dup(style->name);
  return s;
}

int dappLineStyleEqual(const dappLineStyle* a, const dappLineStyle* b) {
  if (a == b) return 0;
  if (!a || !b) return 1;
  return !TextEqual(a->name, b->name) || a->value[0] != b->value[0] ||
         a->value[1] != b->value[1] || a->byte[0] != b->byte[0] || a->byte[1] != b->byte[1];
}

// ---- appearances ---------------------------------------------------------------

dappAppearance* dappAppearanceCreate() {
  dglDumpAppearanceColour = dappDumpColour;
  auto* a = static_cast<dappAppearance*>(dpgCalloc(1, sizeof(dappAppearance)));
  a->diffuseModulate = 1;
  return a;
}

// The material, line style and textures are not freed, since other appearances may share them.
void dappAppearanceFree(dappAppearance* appearance) {
  if (!appearance) return;
  if (dappFile* file = appearance->file)
    Unlink(&file->firstAppearance, &file->lastAppearance, appearance);
  // The partner is cleared only if it still points back here; it may have been linked to a newer
  // copy since.
  if (appearance->partner && appearance->partner->partner == appearance)
    appearance->partner->partner = nullptr;
  free(appearance->name);
  free(appearance);
}

void dappAppearanceAssign(dappAppearance* target, const dappAppearance* source) {
  if (target == source) return;
  dappAppearance* next = target->next;
  dappFile* file = target->file;
  free(target->name);
  *target = *source;
  target->name = Dup(source->name);
  target->next = next;
  target->file = file;
}

// Referenced records are compared by content and not by pointer, so appearances from different
// files can be equal. List link, owner and partner take no part.
int dappAppearanceEqual(const dappAppearance* a, const dappAppearance* b) {
  if (a == b) return 0;
  if (!a || !b) return 1;
  if (!TextEqual(a->name, b->name) || dappMaterialEqual(a->material, b->material)) return 1;
  if (a->value != b->value || a->byte != b->byte) return 1;
  if (dappLineStyleEqual(a->lineStyle, b->lineStyle)) return 1;
  if (dappTextureEqual(a->diffuseTexture, b->diffuseTexture) ||
      dappTextureEqual(a->opacityTexture, b->opacityTexture) ||
      dappTextureEqual(a->environmentTexture, b->environmentTexture) ||
      dappTextureEqual(a->bumpTexture, b->bumpTexture))
    return 1;
  return a->diffuseModulate != b->diffuseModulate;
}

dappAppearance* dappAppearanceCopyToFile(const dappAppearance* appearance, dappFile* file) {
  dappAppearance* c = dappAppearanceCreate();
  c->name = Dup(appearance->name);
  c->value = appearance->value;
  c->byte = appearance->byte;
  c->diffuseModulate = appearance->diffuseModulate;
  // Without a target file the references stay null, so the copy never points at the source file's
  // records.
  if (file) {
    c->material = FindEqual(file->firstMaterial, appearance->material, dappMaterialEqual);
    c->lineStyle = FindEqual(file->firstLineStyle, appearance->lineStyle, dappLineStyleEqual);
    c->diffuseTexture = FindEqual(file->firstTexture, appearance->diffuseTexture, dappTextureEqual);
    c->opacityTexture = FindEqual(file->firstTexture, appearance->opacityTexture, dappTextureEqual);
    c->environmentTexture =
        FindEqual(file->firstTexture, appearance->environmentTexture, dappTextureEqual);
    c->bumpTexture = FindEqual(file->firstTexture, appearance->bumpTexture, dappTextureEqual);
  }
  return c;
}

// The search is linear and case-sensitive and skips unnamed appearances. Where names repeat, the
// earliest added is found.
dappAppearance* dappFileFindAppearance(dappFile* file, const char* name) {
  if (!file || !name) return nullptr;
  for (dappAppearance* a = file->firstAppearance; a; a = a->next)
    if (a->name && std::strcmp(a->name, name) == 0) return a;
  return nullptr;
}

// The caller must compare the result with what it passed in: only when they are the same pointer
// has the file taken the appearance over. A null result or another appearance leaves it with the
// caller.
dappAppearance* dappFileAddAppearance(dappFile* file, dappAppearance* appearance) {
  if (!file || !appearance) return nullptr;
  if (!appearance->name) {
    dpgError(4000, 1, "Appearance with no name given to dappFileAddAppearance\n");
    return nullptr;
  }
  dappAppearance* same = dappFileFindAppearance(file, appearance->name);
  if (same && dappAppearanceEqual(same, appearance) != 0) {
    // The base name is copied because the appearance's own text is replaced below. If "Steel" and
    // "Steel_0" are taken, the trial stops at "Steel_1".
    const std::string base = appearance->name;
    std::string trial;
    int i = 0;
    for (; i < 1000; ++i) {
      trial = base + "_" + std::to_string(i);
      if (!dappFileFindAppearance(file, trial.c_str())) break;
    }
    if (i == 1000) {
      dpgWarning(1,
                 "2 appearances with the same name [%s] but different characteristics.\n"
                 "!!! NEW APPEARANCE IGNORED!!!\n",
                 base.c_str());
      // Reaching this point means that every suffix from 0 to 999 was found, so this lookup has a
      // result.
      return dappFileFindAppearance(file, (base + "_999").c_str());
    }
    Replace(&appearance->name, trial.c_str());
  }
  Append(&file->firstAppearance, &file->lastAppearance, appearance, file);
  return appearance;
}

dappAppearance* dappFileGetCreateAppearanceFromColor(dappFile* file, const float colour[3]) {
  std::string name = "C";
  HexColour(&name, colour);
  // The name alone decides: an appearance already called, say, "Cff0000" is returned without
  // checking its material.
  if (dappAppearance* a = dappFileFindAppearance(file, name.c_str())) return a;
  dappAppearance* a = dappAppearanceCreate();
  a->material = dappFileGetCreateMaterialFromColor(file, colour);
  a->name = dpgStrdup(name.c_str());
  return dappFileAddAppearance(file, a);
}

// Default characteristics are left out to keep names short. A material made from pure red yields
// "Aff0000Dd90000Scccccc40": diffuse 0.85 is d9, specular 0.8 is cc and power 32 is 40. Opacity,
// environment and bump textures are not part of the digest, so unequal appearances can get the
// same name; dappFileAddAppearance is what tells them apart by suffix.
const char* dappAppearanceMakeName(dappAppearance* appearance) {
  const dappMaterial* m = appearance->material;
  const float white[3] = {1, 1, 1}, black[3] = {0, 0, 0};
  std::string d;
  char buf[8];
  if (dappColorEqual(m->ambient, white)) d += "A", HexColour(&d, m->ambient);
  if (dappColorEqual(m->diffuse, white)) d += "D", HexColour(&d, m->diffuse);
  const uint8_t power = ScaledByte(m->power, 2.0f);
  // A black specular colour is still written when the power byte is not zero, because the two
  // share the "S" section and the power follows the six colour digits.
  if (dappColorEqual(m->specular, black) || power != 0) {
    d += "S";
    HexColour(&d, m->specular);
    std::snprintf(buf, sizeof buf, "%02x", power);
    d += buf;
  }
  if (dappColorEqual(m->emissive, black)) d += "E", HexColour(&d, m->emissive);
  const uint8_t opacity = ScaledByte(m->opacity, 255.0f);
  if (opacity != 255) {
    std::snprintf(buf, sizeof buf, "%02x", opacity);
    d += "O";
    d += buf;
  }
  if (const dappTexture* t = appearance->diffuseTexture) {
    d += "T";
    if (t->name) d += t->name;
    // The remainder keeps each clamp to one digit, so the pair always takes two characters; clamps
    // 1 and 0 add "10".
    if (t->clampU || t->clampV) d += std::to_string(t->clampU % 10) + std::to_string(t->clampV % 10);
  }
  if (appearance->lineStyle) {
    d += "L";
    if (appearance->lineStyle->name) d += appearance->lineStyle->name;
  }
  if (d.empty()) d = "DEFAULT";
  Replace(&appearance->name, d.c_str());
  return appearance->name;
}
