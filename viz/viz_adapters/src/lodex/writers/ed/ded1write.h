// ded1write.h: the ED v1 assembly writer.
//
// Stores a conversion's assembly tree as an ED structure file (the lines
// ded1read.h reads): one C line per component with its parent's number, its
// name in an I line, and its properties as P lines with an N line for the
// name and one V line per value. Every line takes the next number of one
// counter, from 1 for the root. Besides the node's own attributes and
// property sets (T lines name the sets when attribute groups are on), each
// component gets generated properties: the root's external references
// ("xref_lookup") and named views ("view"), the length unit "M", its id
// ("hnCid"), its source file, part and form ("hnSource..."), Author State
// references, viewables
// ("__hn_modelthumbnail", "Drawing", "Document", "Ecad"), its placement
// ("scale" when not uniform, "location" as angles in degrees, translation and
// a mean scale), "color", "bbox", "shapesource" and "RenderEnable". An
// instance of a template writes the template's properties and children as
// its own.
//
// Author State entries of kinds 1 and 2 go to an etb side file (the ED
// file's path with the extension "etb"); entries that carry a document are
// written as Author State XML files beside the ED file.
//
// Files are built whole in memory and renamed into place: a failed write
// leaves no partial file and reports failure (0).
#pragma once

struct dvfFile;

struct ded1wOptions {
  int version = 1;              // 1: ED v1, 2: ED v1a (type codes, groups by default)
  bool utf8 = false;            // the J line: texts in UTF-8
  int useAttributeGroups = -1;  // -1: on for ED v1a, off for ED v1
  bool authorState = false;     // write the Author State references
  const char* shapeExtension = "ol";  // replaces a shape name's final ".???"
};

// Writes the conversion's tree to `path`: 1 written, 0 failed (11092 the
// file not written, 11091 a nameless component, 11090 the etb file).
int ded1wFileWrite(const dvfFile* conversion, const char* path, const ded1wOptions& options);
// ded1wFileWrite with version 1 or 2 and the other options at their defaults.
int ded1wWriteV1(const dvfFile* conversion, const char* path);
int ded1wWriteV1a(const dvfFile* conversion, const char* path);
