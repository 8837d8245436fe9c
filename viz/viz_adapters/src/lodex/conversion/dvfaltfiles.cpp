// dvfaltfiles.cpp: the alternative files of an "ALTFILE" job
// (dvfaltfiles.h).
#include "viz/viz_adapters/src/lodex/conversion/dvfaltfiles.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "viz/viz_adapters/src/lodex/conversion/dvfformats.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpghash.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/drcp/drcprecipe.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconjob.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconlink.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"

namespace {

// Turns the descriptions of an "ALTFILE" job into settings of the conversion's recipe. The job's
// hash table is flattened into a sorted list, and each description in turn claims the selection
// keys of its format; one that contradicts an earlier claim is dropped. The recipe's adapter node
// is written only once the whole list is settled, format keys first and options after them. The
// accepted descriptions are pointers into the list, and the list points into the job's table, so
// neither may change before the function ends.
constexpr int kAltFileOutput = 4;  // the output kind of an "ALTFILE" job

struct Description {
  std::string entry;  // "HNS_0"
  std::string type;   // "HNS"
  int number = 0;
  // Borrowed from the job's table; nothing here frees it.
  dpgHash* values = nullptr;
};

const char* Value(const Description& d, const char* key) {
  return static_cast<const char*>(dpgHashGetDatum(d.values, key));
}

// The descriptions in the order the job gave them: by type as first met is
// not kept by the table, so by type name, then number.
std::vector<Description> Descriptions(const dpgHash* table) {
  std::vector<Description> out;
  for (int b = 0; b < table->buckets; ++b)
    for (const dpgHashEntry* e = table->bucket[b]; e; e = e->next) {
      Description d;
      d.entry = static_cast<const char*>(e->key);
      // The last underscore splits the name, so "A_B_2" gives type "A_B" and number 2. An entry
      // without one is all type, with number 0.
      const size_t cut = d.entry.rfind('_');
      d.type = cut == std::string::npos ? d.entry : d.entry.substr(0, cut);
      d.number = cut == std::string::npos ? 0 : std::atoi(d.entry.c_str() + cut + 1);
      d.values = static_cast<dpgHash*>(e->datum);
      out.push_back(d);
    }
  // Bucket order is no useful order, and the first acceptable description names the outputs and
  // wins key conflicts, so the sort decides the result. Numbers compare as integers: HNS_2 comes
  // before HNS_10.
  std::sort(out.begin(), out.end(), [](const Description& a, const Description& b) {
    return a.type != b.type ? a.type < b.type : a.number < b.number;
  });
  return out;
}

}  // namespace

int dvfFileApplyAlternativeFiles(dvfFile* conversion, std::string* prefix, std::string* suffix) {
  const dpgHash* table = dvconJobTableGet();
  if (dvconAdapter.outputKind != kAltFileOutput || !table || !conversion->recipe) return 0;
  struct Choice {
    dregNode* adapter;
    std::map<std::string, std::string> values;  // selection key -> value
  } choice{conversion->recipe->adapter, {}};
  std::string first;  // the description that named the outputs
  std::vector<const Description*> taken;
  const std::vector<Description> all = Descriptions(table);
  for (const Description& d : all) {
    const dvfFormatSelection* format = dvfFormatSelectionFind(d.type.c_str());
    if (!format) {
      dpgWarning(1, "Alternative file %s: no writer of %s files here - not written\n", d.entry.c_str(),
                 d.type.c_str());
      continue;
    }
    // The HN formats share one selection key: one of them per conversion.
    bool clash = false;
    // The same key with the same value is no clash, so HNS_0 and HNS_1 can both be taken.
    for (const dvfFormatKey& k : format->keys) {
      const auto it = k.key ? choice.values.find(k.key) : choice.values.end();
      clash = clash || (it != choice.values.end() && it->second != k.value);
    }
    if (clash) {
      dpgWarning(1, "Alternative file %s cannot be written beside %s - not written\n", d.entry.c_str(),
                 first.c_str());
      continue;
    }
    // Claims are recorded only after the whole format has passed, so a rejected description leaves
    // no key behind.
    for (const dvfFormatKey& k : format->keys)
      if (k.key) choice.values[k.key] = k.value;
    if (first.empty()) {
      first = d.entry;
      const char* p = Value(d, "output_prefix");
      const char* s = Value(d, "output_suffix");
      *prefix = p ? p : "";
      *suffix = s ? s : "";
    }
    taken.push_back(&d);
  }
  // A table without entries ends here too.
  if (taken.empty()) {
    dpgError(11238, 1, "None of the job's alternative files can be written here\n");
    return -1;
  }
  // The descriptions' formats in place of the recipe's, then their options.
  dvfFormatSelectionEach(
      nullptr,
      [](const char* key, const char*, void* context) {
        auto* c = static_cast<Choice*>(context);
        // A key no accepted description claimed is set to "0", so that a format the recipe had
        // switched on does not stay selected.
        const auto it = c->values.find(key);
        drcpNodeSetPathValue(c->adapter, key, it == c->values.end() ? "0" : it->second.c_str());
      },
      &choice);
  for (const Description* d : taken)
    for (int b = 0; b < d->values->buckets; ++b)
      for (const dpgHashEntry* e = d->values->bucket[b]; e; e = e->next) {
        const char* key = static_cast<const char*>(e->key);
        // These two went into the output names and are not recipe settings.
        if (std::strcmp(key, "output_prefix") == 0 || std::strcmp(key, "output_suffix") == 0) continue;
        drcpNodeSetPathValue(choice.adapter, key, static_cast<const char*>(e->datum));
      }
  return 0;
}
