// geomhooks.h: the geometry entries of the document model's hook table.
#pragma once

#include "engine/document/grhooks.h"

// Sets the geometry entries of *hooks (the caller installs the table).
void GEO_FillObjectHooks(ObjectHooks* hooks);
