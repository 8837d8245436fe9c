// rndogl.h: the OpenGL drawing primitives of the platform that the scene
// set-up calls (the platform's, which share the segment record with the
// object model).
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "qor_common/gdi/geometry/matrix.h"
#include "qor_common/gdi/opengl/oglprims.h"
#include "qor_common/gdi/pixmap/colortable.h"
