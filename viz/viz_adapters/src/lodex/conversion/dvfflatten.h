// dvfflatten.h: a conversion condensed into one shape, and one conversion
// merged into another.
//
// Flattening serves recipes that want a whole assembly as a single shape
// file ("outputSingleShape"): every shape of the tree, placed by the
// product of the matrices down its path and painted with the appearance
// handed down to it, is merged into one shape on a new root. Merging
// serves files that are read as part of another's output: when a file the
// conversion links to is not given outputs of its own, its model moves
// into the linking conversion, where it replaces the placeholder that the
// link instanced.
//
// Both move appearances between appearance files: a model always refers
// to the appearance file of the conversion that owns it, so each
// appearance the moved geometry and nodes use is switched to its
// counterpart in the receiving file.
#pragma once

struct dvfFile;

// A new conversion (a clone of the settings, sources and appearance file)
// whose root, named like the old root, holds one shape: every shape of the
// old tree merged in with the accumulated matrix and appearance, bodies
// merged by kind, id and attributes. A node naming a shape file that was
// not read becomes a child of the new root with that name, appearance and
// matrix. With `mergeShapes` the old shapes, viewables and views are
// moved (each shared shape freed after its last use) and the old
// conversion is freed; otherwise it is left as it was and they are copied.
// A tree past the instancing budget (dvfinstances.h) is not flattened:
// null, the error reported and the conversion left as it was.
dvfFile* dvfFileFlatten(dvfFile* conversion, bool mergeShapes);

// Moves the model of `other` into `target` and frees `other`: its sources
// are found or made in the target, its appearances added to the target's
// file (an equal one reused), its views and libraries moved. Its root
// becomes the content of the target's library for the other's own source:
// instances of that placeholder are redirected to it. A library that both
// hold with content is error 11103 (both kept); a reference of the other
// to a library the target defines is redirected to the target's. Shapes
// the other failed to write count as the target's failures.
void dvfFileMerge(dvfFile* target, dvfFile* other);
