// ded1read.h: the ED structure file reader.
//
// An ED file is a line-oriented product structure: numbered components with
// their parents and names, numbered properties with names, values and
// property sets, copies of components (X lines) and branch links to further
// ED files (L lines). Each line is one entry; its first character names it
// (any case) and its fields follow, each after at least one blank:
//
//   C id [parent [flag]]       component id below parent (0: the top node)
//   I n id n n name            the name of component id
//   J charset                  "utf-8" makes the texts that follow UTF-8
//   L prop id n n path         property prop of component id links path
//   N n prop n n name          the name of property prop
//   P prop id [set]            property prop belongs to component id
//   T set name                 property set `set` is called name
//   V n prop [n [n value]]     appends value to property prop
//   X id parent template       component id is a copy of template
//
// The whole file is read into tables first; the tree is built below the
// given top node once the file has ended, so that lines may name
// components and properties before the lines that define them. The file
// must have exactly one top-level component, which the top node stands for.
// Properties with known names become the node's placement ("location", in
// the parent's "Length_Unit"), colour, box, shape file, views, viewables and
// ids; any other property an attribute of the node or of one of its
// property sets.
//
// Branch links are read at once. Each linked file is read once per read
// (into a node kept below a holder among the conversion's top-level
// templates) and every link to it instances that node; a link back into a
// file still being read, or one nested deeper than kDed1rMaxLinkDepth, is
// reported and dropped instead of being followed for ever. A line that
// fails ends the read with result 0; what was placed before stays in the
// tree. Component trees nested deeper than kDed1rMaxNesting levels are
// refused, so that no walk of the tree can exhaust the stack.
#pragma once

struct dvfFile;
struct dvfAssembly;

// Read flags, those of the assembly readers: 1 makes branch links
// references of kind 1 (not followed by the 3D import, since they are read
// here) instead of kind 5; 2 hands components with a shape file to the
// shape hook (dvfAssemblyReadShape); 4 leaves unknown properties unstored;
// 8 with 2 writes each shape as soon as it is read (kDvfReadShapeWrite).
constexpr int kDed1rReferenceKind1 = 1;
constexpr int kDed1rReadShapes = 2;
constexpr int kDed1rSkipProperties = 4;

constexpr int kDed1rMaxLinkDepth = 16;
constexpr int kDed1rMaxNesting = 1000;

// Reads the ED file at `path` below `top`: 1 on success, 0 after a numbered
// error (11085 cannot open, 11086 a line failed, 1 no or several top-level
// components).
int ded1rFileRead(dvfFile* conversion, dvfAssembly* top, const char* path, int flags);

// Registers the reader with the scene model's type dispatch.
void ded1rRegisterReader();
