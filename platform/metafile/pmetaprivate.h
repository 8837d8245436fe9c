// pmetaprivate.h: what the files of the metafile player share.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>

// Decodes an image reference "data:image/png;base64,..." into a cairo
// ARGB32 surface (premultiplied, as cairo wants). Null, with the reason in
// why, for any other reference, bad base64 or PNG, or an image of more than
// maxPixels pixels.
cairo_surface_t* pmf_DecodeDataImage(const char* uri, int64_t maxPixels, std::string* why);

// Reports a line through the installed log procedure.
void pmf_Log(const std::string& line);
