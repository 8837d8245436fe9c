// fedomstyle.cpp: the WebCGM DOM's style, highlight and view methods
// (fedomstyle.h).
//
// Property names travel in A (R for method 158), node ids in B and values
// in R. A change invalidates the view cache and posts a redraw unless the
// header suspends drawing; the answer is 10, or -1 where the method says.
#include "engine/frontend/fedomstyle.h"

#include <cstdio>
#include <string>
#include <vector>

#include "engine/frontend/fechannel.h"
#include "engine/frontend/femethods.h"
#include "engine/frontend/feobjects.h"
#include "engine/links/targets/xcfreader.h"
#include "engine/animation/domstyle.h"
#include "qor_common/wire/osengwire.h"
#include "qor_common/strings/oscharset.h"

namespace {

std::u16string Field(const FE_MethodCall* call, size_t field) { return FE_CallText(call, field); }

int32_t SetStyle(FE_MethodCall* call) {
  DomSetStyleProperty(FE_CallDocument(call), Field(call, kEngFieldB).c_str(), Field(call, kEngFieldA).c_str(),
                      Field(call, kEngFieldR).c_str());
  FE_RedrawAfterChange(call);
  return kEngMethodDone;
}

int32_t RemoveStyle(FE_MethodCall* call) {
  DomRemoveStyleProperty(FE_CallDocument(call), Field(call, kEngFieldB).c_str(), Field(call, kEngFieldA).c_str());
  FE_RedrawAfterChange(call);
  return kEngMethodDone;
}

int32_t SetPictureStyle(FE_MethodCall* call) {
  DomSetPictureStyleProperty(FE_CallDocument(call), Field(call, kEngFieldR).c_str(), Field(call, kEngFieldA).c_str());
  FE_RedrawAfterChange(call);
  return kEngMethodDone;
}

int32_t RemovePictureStyle(FE_MethodCall* call) {
  DomRemovePictureStyleProperty(FE_CallDocument(call), Field(call, kEngFieldA).c_str());
  FE_RedrawAfterChange(call);
  return kEngMethodDone;
}

int32_t GetPictureStyle(FE_MethodCall* call) {
  const std::u16string property = Field(call, kEngFieldR);
  std::u16string value;
  if (property.empty() || DomGetPictureStyleProperty(FE_CallDocument(call), &value, property.c_str()) != 0)
    return kEngMethodNothing;
  return FE_ReplyText(call, value, 255);
}

// The node in B and the ids of the list the control stored with the
// request; a list that cannot be read highlights nothing.
int32_t Highlight(FE_MethodCall* call) {
  const std::u16string node = Field(call, kEngFieldB);
  const int32_t size = ENG_GetI32(call->block + kEngFieldR);
  std::vector<std::u16string> ids;
  if (size > 0 && ReadRequestStringList(call, &ids, size) <= 0) return kEngMethodDone;
  if (!node.empty()) ids.insert(ids.begin(), node);
  DocumentRecord* doc = FE_CallDocument(call);
  const int status = DomHighlight(ids, Field(call, kEngFieldA).c_str(), doc, node.empty() ? nullptr : node.c_str());
  if (status != 0) return kEngMethodNothing;
  FE_RedrawAfterChange(call);
  return kEngMethodDone;
}

// "x1 y1 x2 y2", exactly four numbers.
int32_t SetView(FE_MethodCall* call) {
  const std::string text = STR_U16ToUtf8(Field(call, kEngFieldR));
  float v[4];
  int used = 0;
  if (std::sscanf(text.c_str(), "%f %f %f %f %n", &v[0], &v[1], &v[2], &v[3], &used) != 4 ||
      size_t(used) != text.size())
    return kEngMethodNothing;
  return DomSetView(FE_CallDocument(call), v[0], v[1], v[2], v[3]) == 0 ? kEngMethodDone : kEngMethodNothing;
}

}  // namespace

std::span<const FE_MethodEntry> FE_DomStyleMethods() {
  static constexpr FE_MethodEntry kTable[] = {
      {EngMethodSetStyleProperty, SetStyle},
      {EngMethodRemoveStyleProperty, RemoveStyle},
      {EngMethodHighlight, Highlight},
      {EngMethodSetPictureStyleProperty, SetPictureStyle},
      {EngMethodRemovePictureStyleProperty, RemovePictureStyle},
      {EngMethodSetView, SetView},
      {EngMethodGetPictureStyleProperty, GetPictureStyle},
  };
  return kTable;
}
