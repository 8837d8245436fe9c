// dol6topology.h: sections 1 and 2 of OL v6-v8 files: the B-rep topology.
//
// Section 1 holds regions, each with shells, each shell with faces, curve
// and edge lists, datums and markups; and edges. Section 2 holds
// wireframes (lists of edges) and more edges. Records never point at each
// other directly: a body names its regions, a shell its wireframes, a face
// its surface and loops, an edge its curve, a list its members, all by
// number. The readers put each numbered object into the id map of its kind
// and every mention into the same map as a reference; the fix-up
// (dol6fixup.h) connects them after the last section.
//
// Curve lists and edge lists both become the shell's curve lists (an edge
// list's members are numbered edges, a curve list's bare curves); the
// shell's edge lists are the wireframes it names. Faces, curve lists,
// markups and datums keep their attribute lists; a face's decide whether
// it is a datum, its datum kind by layer, and its id in the node's face-id
// map. What the kernel's records have no place for (the attributes of
// edges, the properties of faces and markups) is read and dropped.
#pragma once

#include <string>

struct dol6Reader;

// Section 1 (regions and edges) and section 2 (wireframes and edges),
// each after dol6BeginSection. 0 or -1.
int dol6ReadTopologySection(dol6Reader* r);
int dol6ReadWireframeSection(dol6Reader* r);
// An edge record of any section: the next edge number, its curve reference
// and its range (64-bit in section 4). 0 or -1.
int dol6ReadEdge(dol6Reader* r);

// A version 6 markup text in today's control codes: "%%Z" dropped, "%%v"
// as "%|", "%%S" + c as "%1S" + c, and stacked fractions (two backslashes
// and "S", then "^" and ";" or a line feed) as "%+", "%-", "%#".
std::string dol6ConvertV6Text(const char* text);
