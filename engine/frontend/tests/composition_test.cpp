// The composition-dependent drawing flag: the value given only when the
// desktop can be asked and does not compose windows itself.
#include <gtest/gtest.h>

#include "base/qortypes.h"
#include "engine/frontend/festartup.h"

namespace composition_test {
namespace {

int Composing(bool* composing) {
  *composing = true;
  return kNoErr;
}
int NotComposing(bool* composing) {
  *composing = false;
  return kNoErr;
}
int CannotAsk(bool* composing) {
  *composing = false;
  return kErrResource;
}

TEST(CompositionFlag, TheValueHoldsOnlyOnADesktopKnownNotToCompose) {
  const struct {
    const char* name;
    FE_CompositionQuery query;
    uint8_t value, expected;
  } cases[] = {
      {"no query", nullptr, 1, 0},          {"query fails", CannotAsk, 1, 0},
      {"composing", Composing, 1, 0},       {"not composing", NotComposing, 1, 1},
      {"not composing, 0", NotComposing, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FE_SetCompositionQuery(c.query);
    uint8_t flag = 0xAA;
    SetCompositionFlag(&flag, c.value);
    EXPECT_EQ(flag, c.expected);
  }
  FE_SetCompositionQuery(nullptr);
}

}  // namespace
}  // namespace composition_test
