// textcolorshare.cpp: the run colours' share table.
#include "engine/document/records/textcolorshare.h"

#include <cstring>

#include "qor_common/memory/osmemhandles.h"
#include "qor_common/memory/osmemshare.h"

namespace {

static_assert(sizeof(TextRunColors) == 48, "shared blocks are keyed by their bytes; no padding");

SL_BlockShare* Colors() {
  static SL_BlockShare* table = SL_NewBlockShare();
  return table;
}

// The colours shared last and their block: a drawing's texts come in long
// stretches of one colour pair, and one more holder of the same block then
// costs a compare instead of the table's search. Only this file shares
// through the table, so the block the table shared last holds these bytes.
TextRunColors gLastShared;
Handle gLastSharedBlock = nullptr;

}  // namespace

int TXC_ShareRunColors(const TextRunColors* colors, Handle* out) {
  if (gLastSharedBlock && std::memcmp(colors, &gLastShared, sizeof *colors) == 0 &&
      SL_ShareLastBlockAgain(Colors(), gLastSharedBlock)) {
    *out = gLastSharedBlock;
    return 0;
  }
  const int err = SL_ShareBlock(Colors(), colors, sizeof(*colors), out);
  if (err) return err;
  gLastShared = *colors;
  gLastSharedBlock = *out;
  return 0;
}

void TXC_ReleaseRunColors(Handle* h) {
  if (!h || !*h) return;
  if (!SL_ReleaseSharedBlock(Colors(), *h)) SL_DisposeHandle(*h);  // a block of its item's own
  *h = nullptr;
}

int TXC_PrivateRunColors(Handle* h) { return SL_UnshareBlock(Colors(), h); }

int32_t TXC_RunColorsHolders(Handle h) { return SL_SharedBlockHolders(Colors(), h); }
