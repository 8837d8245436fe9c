// cgmparams.cpp: the typed parameter block of one element.
#include "engine/cgm/cgmparams.h"

// The entries of `values` hold start positions in the other arrays, so all of them have to be
// emptied together.
void CgmParamClear(CgmParameterBlock* block) {
  block->values.clear();
  block->ints.clear();
  block->reals.clear();
  block->points.clear();
  block->text.clear();
  block->colours.clear();
  block->sdrs.clear();
}

void CgmParamAddInt(CgmParameterBlock* block, int32_t value) {
  // A value records its kind, its count and where its data starts in the array of that kind. It is
  // added before the number itself, so the array's size is still the index the number will get.
  block->values.push_back({CgmValueKind::kInt, 1, static_cast<int32_t>(block->ints.size())});
  block->ints.push_back(value);
}

void CgmParamAddReal(CgmParameterBlock* block, double value) {
  block->values.push_back({CgmValueKind::kReal, 1, static_cast<int32_t>(block->reals.size())});
  block->reals.push_back(value);
}

void CgmParamAddPoint(CgmParameterBlock* block, FloatPoint p) {
  block->values.push_back({CgmValueKind::kPoints, 1, static_cast<int32_t>(block->points.size())});
  block->points.push_back(p);
}

// Opens a value with count 0; each list point then raises that count. A list that gets no points
// remains a valid, empty parameter.
void CgmParamBeginPointList(CgmParameterBlock* block) {
  block->values.push_back({CgmValueKind::kPoints, 0, static_cast<int32_t>(block->points.size())});
}

void CgmParamAddListPoint(CgmParameterBlock* block, FloatPoint p) {
  // Only valid right after CgmParamBeginPointList and further list points.
  block->points.push_back(p);
  block->values.back().count++;
}

// The whole list is one parameter. An integer, a list of three and another integer are parameters
// 0, 1 and 2, starting at 0, 1 and 4 in `ints`.
void CgmParamBeginIntList(CgmParameterBlock* block) {
  block->values.push_back({CgmValueKind::kInt, 0, static_cast<int32_t>(block->ints.size())});
}

void CgmParamAddListInt(CgmParameterBlock* block, int32_t value) {
  block->ints.push_back(value);
  // Counts on the last value, whatever its kind, so no other parameter may be added between the
  // beginning of a list and its last item.
  block->values.back().count++;
}

void CgmParamBeginRealList(CgmParameterBlock* block) {
  block->values.push_back({CgmValueKind::kReal, 0, static_cast<int32_t>(block->reals.size())});
}

void CgmParamAddListReal(CgmParameterBlock* block, double value) {
  block->reals.push_back(value);
  block->values.back().count++;
}

void CgmParamAddText(CgmParameterBlock* block, std::u16string_view text) {
  // All texts lie end to end in one array without terminators; the count alone says where one
  // stops.
  block->values.push_back({CgmValueKind::kText, static_cast<int32_t>(text.size()),
                           static_cast<int32_t>(block->text.size())});
  block->text.insert(block->text.end(), text.begin(), text.end());
}

void CgmParamAddAsciiText(CgmParameterBlock* block, const uint8_t* bytes, int32_t count) {
  block->values.push_back({CgmValueKind::kText, count, static_cast<int32_t>(block->text.size())});
  // Each byte becomes one UTF-16 unit of the same value; nothing is decoded.
  block->text.insert(block->text.end(), bytes, bytes + count);
}

void CgmParamAddColour(CgmParameterBlock* block, const CgmColour& colour) {
  block->values.push_back({CgmValueKind::kColour, 1, static_cast<int32_t>(block->colours.size())});
  block->colours.push_back(colour);
}

// Adds an empty record for the caller to fill in through the pointer. The block keeps ownership,
// so the pointer must not be used after CgmParamClear.
CgmSdr* CgmParamAddSdr(CgmParameterBlock* block) {
  block->values.push_back({CgmValueKind::kSdr, 1, static_cast<int32_t>(block->sdrs.size())});
  block->sdrs.emplace_back();
  return &block->sdrs.back();
}

// Finds parameter i only if it has the wanted kind. The readers below answer
// kErrCgmParamsExhausted both for a missing parameter and for one of another kind, and leave *out
// unchanged.
static const CgmValue* ValueAt(const CgmParameterBlock& block, int i, CgmValueKind kind) {
  if (i < 0 || i >= static_cast<int>(block.values.size())) return nullptr;
  const CgmValue& v = block.values[i];
  return v.kind == kind ? &v : nullptr;
}

int CgmParamInt(const CgmParameterBlock& block, int i, int32_t* out) {
  const CgmValue* v = ValueAt(block, i, CgmValueKind::kInt);
  // The count test is needed because an empty list is of the same kind; its start may lie past the
  // end of the array. For a longer list the first item is answered.
  if (!v || v->count < 1) return kErrCgmParamsExhausted;
  *out = block.ints[v->start];
  return kNoErr;
}

int CgmParamReal(const CgmParameterBlock& block, int i, double* out) {
  const CgmValue* v = ValueAt(block, i, CgmValueKind::kReal);
  if (!v || v->count < 1) return kErrCgmParamsExhausted;
  *out = block.reals[v->start];
  return kNoErr;
}

int CgmParamPoint(const CgmParameterBlock& block, int i, FloatPoint* out) {
  const CgmValue* v = ValueAt(block, i, CgmValueKind::kPoints);
  if (!v || v->count < 1) return kErrCgmParamsExhausted;
  *out = block.points[v->start];
  return kNoErr;
}

int CgmParamPoints(const CgmParameterBlock& block, int i, std::span<const FloatPoint>* out) {
  const CgmValue* v = ValueAt(block, i, CgmValueKind::kPoints);
  // An empty list is accepted here and gives an empty span, and a point added singly gives a span
  // of one.
  if (!v) return kErrCgmParamsExhausted;
  *out = std::span<const FloatPoint>(block.points.data() + v->start, v->count);
  return kNoErr;
}

int CgmParamInts(const CgmParameterBlock& block, int i, std::span<const int32_t>* out) {
  const CgmValue* v = ValueAt(block, i, CgmValueKind::kInt);
  // The span looks into the block instead of copying, so it must not be used after the block is
  // cleared or given more integers.
  if (!v) return kErrCgmParamsExhausted;
  *out = std::span<const int32_t>(block.ints.data() + v->start, v->count);
  return kNoErr;
}

int CgmParamReals(const CgmParameterBlock& block, int i, std::span<const double>* out) {
  const CgmValue* v = ValueAt(block, i, CgmValueKind::kReal);
  if (!v) return kErrCgmParamsExhausted;
  *out = std::span<const double>(block.reals.data() + v->start, v->count);
  return kNoErr;
}

int CgmParamText(const CgmParameterBlock& block, int i, std::u16string_view* out) {
  const CgmValue* v = ValueAt(block, i, CgmValueKind::kText);
  // An empty text is a success with an empty view; the view is not terminated and lasts only while
  // the block's text is unchanged.
  if (!v) return kErrCgmParamsExhausted;
  *out = std::u16string_view(block.text.data() + v->start, v->count);
  return kNoErr;
}

int CgmParamColour(const CgmParameterBlock& block, int i, CgmColour* out) {
  // No count test is needed, since colours are added one at a time with count 1; the same holds
  // for the records below.
  const CgmValue* v = ValueAt(block, i, CgmValueKind::kColour);
  if (!v) return kErrCgmParamsExhausted;
  *out = block.colours[v->start];
  return kNoErr;
}

int CgmParamSdr(const CgmParameterBlock& block, int i, const CgmSdr** out) {
  const CgmValue* v = ValueAt(block, i, CgmValueKind::kSdr);
  if (!v) return kErrCgmParamsExhausted;
  *out = &block.sdrs[v->start];
  return kNoErr;
}
