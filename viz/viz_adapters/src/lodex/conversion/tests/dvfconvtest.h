// dvfconvtest.h: a conversion with a recipe built in memory, for the tests
// of the conversion stage.
#pragma once

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dreg/dregistry.h"
#include "viz/viz_adapters/src/lodex/framework/drcp/drcprecipe.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/tests/dvftestenv.h"

using DvfKeys = std::initializer_list<std::pair<const char*, const char*>>;

// A recipe whose adapter node holds the keys ("a/b" paths make nodes).
inline drcpRecipe* DvfTestRecipe(DvfKeys keys) {
  auto* r = static_cast<drcpRecipe*>(dpgCalloc(1, sizeof(drcpRecipe)));
  r->root = dregOpen(nullptr, nullptr);
  r->adapter = dregNodeGetCreateChildFromName(r->root, "adapter", 1);
  for (const auto& [key, value] : keys) drcpNodeSetPathValue(r->adapter, key, value);
  return r;
}

// A conversion with that recipe; freed with dvfFileFree.
inline dvfFile* DvfTestConversion(DvfKeys keys, const char* name = nullptr) {
  dvfFile* f = dvfFileCreate(nullptr);
  f->recipe = DvfTestRecipe(keys);
  f->encodeFileNames = 1;
  if (name) f->name = dpgStrdup(name);
  return f;
}

// The lines of a text, without their newlines.
inline std::vector<std::string> DvfLines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0, end; start < text.size(); start = end + 1) {
    end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

inline std::string DvfTake(char* text) {
  std::string out = text ? text : "<null>";
  free(text);
  return out;
}
