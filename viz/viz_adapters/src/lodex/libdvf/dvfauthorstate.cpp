// dvfauthorstate.cpp: Author State documents (see dvfauthorstate.h).
#include "viz/viz_adapters/src/lodex/libdvf/dvfauthorstate.h"

dvfAsDocument* dvfAsDocumentCreate() { return new dvfAsDocument(); }

void dvfAsDocumentFree(dvfAsDocument* document) { delete document; }
