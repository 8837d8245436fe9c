// importrefs.cpp: which files an import may read for its document
// (importrefs.h).
#include "engine/document/import/importrefs.h"

#include <unordered_map>

#include "qor_common/files/osfileref.h"

namespace {

// Decides whether a file named by a document may be opened. A table holds a policy per control,
// and gPolicy is the one in force; IMP_OpenReference looks at gPolicy alone, so a policy from the
// table takes effect once an ImportRefScope is made with it.
ImportRefPolicy gPolicy;
std::unordered_map<uint32_t, ImportRefPolicy> gControls;

}  // namespace

void IMP_SetControlRefPolicy(uint32_t controlWindow, int32_t rule, const std::u16string& root) {
  ImportRefPolicy p;
  p.rule = rule == kImportRefsLocal || rule == kImportRefsUnderRoot ? ImportRefRule(rule) : kImportRefsNone;
  if (p.rule == kImportRefsUnderRoot) p.root = root;
  gControls[controlWindow] = p;
}

ImportRefPolicy IMP_ControlRefPolicy(uint32_t controlWindow) {
  auto it = gControls.find(controlWindow);
  return it == gControls.end() ? ImportRefPolicy{} : it->second;
}

void IMP_ForgetControlRefPolicy(uint32_t controlWindow) { gControls.erase(controlWindow); }

// The old policy is saved before the body replaces it. The destructor puts it back, so scopes must
// end in the reverse order of their making.
ImportRefScope::ImportRefScope(const ImportRefPolicy& policy) : saved_(gPolicy) { gPolicy = policy; }

ImportRefScope::~ImportRefScope() { gPolicy = saved_; }

const ImportRefPolicy& IMP_RefPolicy() { return gPolicy; }

int IMP_OpenReference(FileRecord* rec) {
  switch (gPolicy.rule) {
    case kImportRefsLocal:
      return OS_OpenReferencedFile(rec, nullptr);
    case kImportRefsUnderRoot:
      // Without a root nothing lies inside it.
      if (gPolicy.root.empty()) return kErrRefused;
      return OS_OpenReferencedFile(rec, gPolicy.root.c_str());
    default:
      return kErrRefused;
  }
}
