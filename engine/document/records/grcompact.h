// grcompact.h: moving a drawing's object records out of sparse pool pages.
#pragma once

#include "engine/document/records/grobject.h"

// Moves the records of the objects from first on (with their children) and
// the small blocks each owns (its side records, fill, a text's styled text
// in its short form) out of the pool's sparse pages (SL_CompactHandle), so
// that the pages emptied go back to the pool. For after a walk that grew
// many records at once: measuring a drawing with its pens widens every
// path's box, which moves each path's record to the next size class and
// leaves its old pages holding the records that stayed, for good. The
// caller holds no data pointer of these objects' handles across the call.
void OBJ_CompactRecords(GrObjectHandle first);
