// animsvg.cpp: the SVG reader's animation seam (svgreader.h) served by the
// SMIL conversion of animsmil.h: each animation element the reader meets
// becomes an atom with its timing record in the animated element's list,
// and the list becomes the object's sequences when the element ends.
#include "engine/animation/animsvg.h"

#include "engine/animation/animsmil.h"
#include "engine/filter/svg/svgreader.h"

namespace {

SvgTimingList* List(void** timing) { return static_cast<SvgTimingList*>(*timing); }

int Read(const SvgSmilContext* c, const SvgSmilAttribute* attributes, size_t count, void** timing) {
  SmilElement element;
  switch (c->kind) {
    case kSvgSmilSet: element.kind = kSmilSet; break;
    case kSvgSmilAnimateColor: element.kind = kSmilAnimateColor; break;
    case kSvgSmilAnimateTransform: element.kind = kSmilAnimateTransform; break;
    default: element.kind = kSmilAnimate; break;
  }
  for (size_t i = 0; i < count; ++i)
    element.attributes.push_back(
        {std::string(attributes[i].name), std::string(attributes[i].value), attributes[i].extension});
  SmilPlacement placement;
  placement.parentCode = c->parentCode;
  placement.parentRendered = c->parentRendered;
  placement.parentMatrix = c->parentMatrix;
  placement.dpi = c->dpi;
  placement.flipHeight = c->flipHeight;
  placement.parsePaint = c->parsePaint;
  if (!*timing) *timing = new SvgTimingList();
  return SVG_ReadAnimation(element, placement, List(timing)) == kSmilFailed ? kErrRefused : 0;
}

void Dispose(void** timing) {
  if (SvgTimingList* list = List(timing)) {
    SVG_DisposeTimingList(list);
    delete list;
  }
  *timing = nullptr;
}

int Build(GrObjectHandle object, void** timing) {
  SvgTimingList* list = List(timing);
  const int status = list && !list->empty() ? SVG_BuildAnimations(object, list) : 0;
  Dispose(timing);
  return status;
}

}  // namespace

const SvgAnimationHooks* AnimSvgHooks() {
  static constexpr SvgAnimationHooks kHooks = {Read, Build, SVG_PlaceAnimations, SVG_RemoveGroupDuplicates,
                                               Dispose};
  return &kHooks;
}
