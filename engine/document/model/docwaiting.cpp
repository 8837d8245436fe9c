// docwaiting.cpp: the register of tables waiting for their first reader.
#include "engine/document/model/docwaiting.h"

#include <vector>

#include "base/qorassert.h"

int32_t doc_gWaitingTables = 0;

namespace {

struct Waiting {
  Handle table;
  DocWaitKind kind;
  Handle document;
};

// A handful at most: a few per open document whose tables were never read.
std::vector<Waiting> gWaiting;

// Takes the table out of the register; false when it was not there.
bool Take(Handle table, Waiting* out) {
  for (size_t i = 0; i < gWaiting.size(); ++i) {
    if (gWaiting[i].table != table) continue;
    if (out) *out = gWaiting[i];
    gWaiting.erase(gWaiting.begin() + static_cast<std::ptrdiff_t>(i));
    doc_gWaitingTables = static_cast<int32_t>(gWaiting.size());
    return true;
  }
  return false;
}

}  // namespace

void DOC_AddWaitingTable(Handle table, DocWaitKind kind, Handle document) {
  QOR_ASSERT(table && !DOC_TableWaits(table));
  gWaiting.push_back({table, kind, document});
  doc_gWaitingTables = static_cast<int32_t>(gWaiting.size());
}

void DOC_FillWaitingTable(Handle table) {
  Waiting w{};
  // Out of the register before filling: the fill reads the table through
  // the same operations that brought us here.
  if (!Take(table, &w)) return;
  DOC_FillFromDefaults(w.table, w.kind, w.document);
}

bool DOC_DropWaitingTable(Handle table) { return table && Take(table, nullptr); }

bool DOC_TableWaits(Handle table) {
  for (const Waiting& w : gWaiting)
    if (w.table == table) return true;
  return false;
}
