// dvforder.h: the conversion's libraries in the order writers need them.
//
// A conversion's top-level assemblies are libraries whose contents other
// nodes instance. Writers that write each library once want every library
// after the libraries it instances, and within a library every child after
// the siblings it instances. Files can describe cycles (two libraries that
// instance each other); a cycle is reported and broken by removing one
// instance link, the node keeping the instanced node's name.
#pragma once

struct dvfFile;

// Frees the empty libraries without a source that nothing instances, then
// orders the libraries and, within each, its children: 0, or -1 when a
// cycle could not be broken (errors 11098-11102 report what was found).
int dvfFileOrderLibraries(dvfFile* conversion);
