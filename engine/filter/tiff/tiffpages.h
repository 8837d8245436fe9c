// tiffpages.h: a TIFF file opened as a document, one image or pages.
//
// A TIFF of several images (a scanned document of pages) opens as pages:
// each image on a layer of its own, "Page n", all at the same place (the
// middle of the page area), and a view port "Page n" over it that shows its
// layer alone. The first page shows at the start. Printing every page and
// the control's print menu go through those view ports; a page is shown by
// its view port. A file of one image, or one image asked for by number,
// opens as a single picture.
#pragma once

#include <cstdint>

#include "qor_common/files/osfile.h"

struct DocumentRecord;

// Reads the file (closed; opened and closed here) into the document: image
// `picture` alone when it is above 0, else every page, or the default
// image of a file of one. The document counts as imported once it holds
// them. 0, or the status of the first image or view port that failed.
int TIFF_ReadFile(DocumentRecord* doc, FileRecord* file, int32_t picture);
