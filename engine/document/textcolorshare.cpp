// textcolorshare.cpp: the run colours' share table.
#include "engine/document/textcolorshare.h"

#include "qor_common/memory/osmemhandles.h"
#include "qor_common/memory/osmemshare.h"

namespace {

// Equal colours of text runs can share one block through a table keyed by the block's bytes, with
// calls to share, release, separate and count holders.
static_assert(sizeof(TextRunColors) == 48, "shared blocks are keyed by their bytes; no padding");

// The table is made at the first call and kept until the program ends.
SL_BlockShare* Colors() {
  static SL_BlockShare* table = SL_NewBlockShare();
  return table;
}

}  // namespace

int TXC_ShareRunColors(const TextRunColors* colors, Handle* out) {
  return SL_ShareBlock(Colors(), colors, sizeof(*colors), out);
}

// The caller's handle is null afterwards.
void TXC_ReleaseRunColors(Handle* h) {
  if (!h || !*h) return;
  if (!SL_ReleaseSharedBlock(Colors(), *h)) SL_DisposeHandle(*h);  // a block of its item's own
  *h = nullptr;
}

int TXC_PrivateRunColors(Handle* h) { return SL_UnshareBlock(Colors(), h); }

int32_t TXC_RunColorsHolders(Handle h) { return SL_SharedBlockHolders(Colors(), h); }
