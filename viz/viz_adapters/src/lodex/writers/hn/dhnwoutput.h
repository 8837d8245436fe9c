// dhnwoutput.h: the HN writers as the writing stage calls them.
//
// The HNG shape writer writes each node's shape to "<shape name>.hng" in
// the conversion's output folder, binary, or ascii with the output flag
// "outputAsciiOL" (nothing reads that form back: keep it off when an
// assembly refers to the shapes); the HNS assembly writers write the tree
// to the conversion's assembly file "<output name>.hns", binary, or ascii
// with the output flag "outputAsciiED", as writer versions 2 to 5 for the
// ED version 2, 2a, 3 and 3a outputs (dhnswrite.h). With the output flag
// "outputAuthorState" the file refers to the tree's Author State entries
// and their documents are written beside it (those without a file name
// named first, as the conversion numbers its files).
#pragma once

struct dvfFile;
struct dvfAssembly;

int dvfWriteHngV1(dvfFile* conversion, dvfAssembly* node);
int dvfWriteHnsV2(dvfFile* conversion);
int dvfWriteHnsV2a(dvfFile* conversion);
int dvfWriteHnsV3(dvfFile* conversion);
int dvfWriteHnsV3a(dvfFile* conversion);
// Registers the writers above with the registry of writers.
void dhnwRegisterWriters();
