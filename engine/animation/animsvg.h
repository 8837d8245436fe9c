// animsvg.h: SMIL animation of SVG drawings, handed to the SVG reader.
#pragma once

#include "engine/filter/svg/svgreader.h"

// The SVG reader's animation seam (svgreader.h): the conversion of SMIL
// elements into sequences.
const SvgAnimationHooks* AnimSvgHooks();
