// cgmformat.cpp: parameter blocks as text, for the dump tool and tests.
#include <cstdio>

#include "engine/cgm/cgmnames.h"
#include "engine/cgm/cgmparams.h"
#include "qor_common/strings/oscharset.h"

namespace {

// Appends each value of a parameter block to a single string, separated by blanks. A value carries
// its kind and, through start, its position in the block's array for that kind, and the switch on
// the kind picks the array and the notation. Numbers and points share one list writer that cuts
// long runs short, while text is written whole.
void Real(std::string* out, double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.6g", v);
  *out += b;
}

void Colour(std::string* out, const CgmColour& c) {
  char b[96];
  // An index of 0 or more wins over the model, so such a colour prints as #5 whatever its
  // components hold. Model 4 prints four components, every other model three.
  if (c.index >= 0)
    std::snprintf(b, sizeof b, "#%d", c.index);
  else if (c.model == 4)
    std::snprintf(b, sizeof b, "cmyk(%.4g,%.4g,%.4g,%.4g)", c.c[0], c.c[1], c.c[2], c.c[3]);
  else
    std::snprintf(b, sizeof b, "rgb(%.4g,%.4g,%.4g)", c.c[0], c.c[1], c.c[2]);
  *out += b;
}

// Exactly one value prints bare, and none prints as []. With maxList 2 the values 7 8 9 give [7 8
// ...]: the cut comes before the element at position maxList, and the closing bracket still
// follows.
template <typename T, typename F>
void List(std::string* out, const T* values, int32_t count, int maxList, F each) {
  if (count != 1) *out += "[";
  for (int32_t k = 0; k < count; k++) {
    if (k == maxList) {
      *out += " ...";
      break;
    }
    if (k) *out += " ";
    each(values[k]);
  }
  if (count != 1) *out += "]";
}

}  // namespace

std::string CgmFormatParameters(const CgmParameterBlock& block, int maxList) {
  std::string out;
  for (const CgmValue& v : block.values) {
    if (!out.empty()) out += " ";
    switch (v.kind) {
      case CgmValueKind::kInt:
        List(&out, block.ints.data() + v.start, v.count, maxList,
             [&](int32_t i) { out += std::to_string(i); });
        break;
      case CgmValueKind::kReal:
        List(&out, block.reals.data() + v.start, v.count, maxList, [&](double d) { Real(&out, d); });
        break;
      case CgmValueKind::kPoints:
        List(&out, block.points.data() + v.start, v.count, maxList, [&](FloatPoint p) {
          out += "(";
          Real(&out, p.x);
          out += ",";
          Real(&out, p.y);
          out += ")";
        });
        break;
      case CgmValueKind::kText:
        out += "\"" + STR_U16ToUtf8(std::u16string_view(block.text.data() + v.start, v.count)) + "\"";
        break;
      case CgmValueKind::kColour: Colour(&out, block.colours[v.start]); break;
      case CgmValueKind::kSdr: {
        const CgmSdr& sdr = block.sdrs[v.start];
        out += "{";
        for (size_t m = 0; m < sdr.members.size(); m++) {
          const CgmSdrMember& mem = sdr.members[m];
          if (m) out += " ";
          out += std::to_string(mem.type) + ":" + std::to_string(mem.count);
          if (!mem.ints.empty()) {
            out += "=";
            List(&out, mem.ints.data(), static_cast<int32_t>(mem.ints.size()), maxList,
                 [&](int32_t i) { out += std::to_string(i); });
          } else if (!mem.reals.empty()) {
            out += "=";
            List(&out, mem.reals.data(), static_cast<int32_t>(mem.reals.size()), maxList,
                 [&](float f) { Real(&out, f); });
          } else if (!mem.text.empty()) {
            std::u16string shown = mem.text;
            // Drops the last unit whatever it is, then shows the remaining zeros as bars: ab, 0,
            // cd, 0 prints as ab|cd. pop_back needs non-empty text, which this branch guarantees.
            shown.pop_back();
            for (char16_t& c : shown)
              if (c == 0) c = u'|';
            out += "=\"" + STR_U16ToUtf8(shown) + "\"";
          }
        }
        out += "}";
        break;
      }
    }
  }
  return out;
}
