// dwsave.h: saving a file a writer places in a folder of its own choosing.
//
// The Author State, gbf and "_ps" writers are given a folder for their
// files: the file is confined to the conversion's output folder when it has
// one, else to that given folder, so a name like "../x" cannot leave it.
#pragma once

#include <cstddef>

struct dvfFile;

// dvfOutputSaveIn below the conversion's root, or `folder` when there is
// none (a null conversion has none): 0, or -1 after error 11235/11236.
int dwSaveIn(const dvfFile* conversion, const char* folder, const char* path, const void* data, size_t size);
