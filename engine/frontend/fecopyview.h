// fecopyview.h: the copy of a document's view as a metafile (request 0xF00A).
//
// The view the control shows is drawn again at 8 times its resolution (4 for
// drawings with 3D content) into a metafile port, which here records SVG
// text. The text goes into a new file of the engine's private temporary
// folder (FE_GetPrivateTempFolder: the user's own, mode 0700), made with
// exclusive creation under a unique name starting with "QV" and ending in
// ".svg", and the path is the reply; the control reads and deletes it. The
// document's zoom is the same afterwards as before.
//
// UI thread only.
#pragma once

#include <cstdint>

#include "engine/frontend/fechannel.h"

// The request handler: 1 when the file was written and its path replied;
// 0 without a live document, for an empty client rectangle, or when the
// metafile or the file could not be made (no reply text then).
int32_t CopyViewAsMetafile(const FE_Request& request);
