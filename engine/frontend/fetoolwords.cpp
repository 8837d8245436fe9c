// fetoolwords.cpp: the tool words adapted to redlining and to the document
// (fetoolwords.h).
#include "engine/frontend/fetoolwords.h"

#include <vector>

#include "engine/document/model/document.h"
#include "engine/frontend/fechannel.h"
#include "engine/render/device/renderdevice.h"
#include "engine/render/passes/renderpasses.h"

namespace {

// The redlining tools: their current-tool bits in the order they give way
// to Hand, and their bits in the shown words.
constexpr uint32_t kRedliningCurrent[] = {0x200, 0x40000, 0x80000, 0x100000, 0x800, 0x400, 0x1000, 0x2000};
// Bar-half bits only; Both() adds the overflow half, so 0x3E00 becomes 0x3E003E00.
constexpr uint32_t kRedliningShownA = 0x200 | 0x400 | 0x800 | 0x1000 | 0x2000;
constexpr uint32_t kRedliningShownB = 0x1 | 0x2 | 0x4;
constexpr uint32_t kRotateB = 0x40;
constexpr uint32_t kAnimationB = 0x8 | 0x10 | 0x20;

// A tool's both forms (bar and overflow).
constexpr uint32_t Both(uint32_t bits) { return bits | bits << 16; }

}  // namespace

// Walks siblings in the inner loop and stacks first children for later, stopping at the first live
// object with sequences. A null handle gives false.
bool FE_TreeHasAnimations(GrObjectHandle first) {
  // Depth first without recursion: trees from files can be deep.
  std::vector<GrObjectHandle> stack;
  if (first) stack.push_back(first);
  while (!stack.empty()) {
    GrObjectHandle o = stack.back();
    stack.pop_back();
    for (; o; o = OBJ_Header(o)->next) {
      // Skips the object together with its children, but its next sibling is still visited.
      if (!OBJ_IsLive(o)) continue;
      if (OBJ_Sequences(o)) return true;
      if (OBJ_FirstChild(o)) stack.push_back(OBJ_FirstChild(o));
    }
  }
  return false;
}

// With toggle false the redlining bit stays as it is and only the auto-hide rules are applied to
// the shown words; the fixed layouts need a real switch.
uint32_t ToggleRedliningTools(EngRequestHeader* h, bool toggle) {
  if (toggle) {
    if (h->stateWord & kToolWordRedlining) {
      h->stateWord &= ~kToolWordRedlining;
      // Hand takes over from the first redlining tool found current, so no redlining tool is left
      // selected once the mode is off.
      for (uint32_t tool : kRedliningCurrent)
        if (h->stateWord & tool) {
          h->stateWord = (h->stateWord & ~tool) | kToolWordHand;
          break;
        }
    } else {
      h->stateWord |= kToolWordRedlining;
    }
  }
  const bool on = h->stateWord & kToolWordRedlining;
  const bool autoHide = h->toolOptions & kToolOptionsAutoHideRedlining;
  const bool host = h->toolOptions & kToolOptionsHostConfigured;
  if (on && autoHide) {
    // Limited to the allowed words, so a tool the control has not allowed does not appear.
    h->shownToolsA |= h->allowedToolsA & Both(kRedliningShownA);
    h->shownToolsB |= h->allowedToolsB & Both(kRedliningShownB);
  } else if (toggle && on && !host) {
    // Fixed layout that replaces both shown words without consulting the allowed words.
    h->shownToolsA = 0x40D8BF27;
    h->shownToolsB = 7;
  } else if (!on && autoHide) {
    // The inverse of Both(kRedliningShownA): 0x3E003E00 cleared from bar and overflow alike. The
    // next mask does the same for 0x00070007.
    h->shownToolsA &= 0xC1FFC1FF;
    h->shownToolsB &= 0xFFF8FFF8;
  } else if (toggle && !on && !host) {
    // The low half, 0x3E2F, still contains 0x3E00, so word A's redlining tools stay on the bar
    // while word B's leave it.
    h->shownToolsA = 0xC1D03E2F;
    h->shownToolsB = 0;
  }
  return h->stateWord;
}

void ConfigureToolbar(EngRequestHeader* h, bool apply) {
  ConfigureToolbar(h, FE_ResolveDocument(h->docWindow), apply);
}

void ConfigureToolbar(EngRequestHeader* h, DocumentRecord* doc, bool apply) {
  // Option word 0 means no bar, so the words are left untouched.
  if (!apply || h->toolOptions == 0) return;
  // Comes before the document check because it depends on the header alone.
  if (h->stateWord & kToolWordRedlining) ToggleRedliningTools(h, false);
  if (!doc) return;
  const bool has3D = ClassifyDocumentContent(doc) & kContent3D;
  // Bit 1 of viewOptions takes the rotate tool away even when the document has 3D content.
  if (!has3D || (doc->prefs.viewOptions & 1)) {
    h->shownToolsB &= ~Both(kRotateB);
    if (h->stateWord == kToolWord3DRotate) h->stateWord = kToolWordHand;
  } else {
    h->shownToolsB |= h->allowedToolsB & Both(kRotateB);
  }
  if (FE_TreeHasAnimations(doc->objects.drawing))
    h->shownToolsB |= h->allowedToolsB & Both(kAnimationB);
  else
    h->shownToolsB &= ~Both(kAnimationB);
}
