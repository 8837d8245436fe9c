// dconnoutput.h: the connection output's writers as the writing stage
// calls them.
//
// Both write into the conversion's output folder ("corvale" below it with
// per-kind folders, then the subfolder): each node's shape as a gbf file
// named after its shape file, and the tree as the "_ps" file, whose item
// names start with the conversion's name and whose root item moves to an
// adapter component with the output flag "outputLink".
#pragma once

struct dvfFile;
struct dvfAssembly;

int dvfWriteGbf(dvfFile* conversion, dvfAssembly* node);
int dvfWritePs(dvfFile* conversion);
// Registers the writers above with the registry of writers.
void dconnRegisterWriters();
