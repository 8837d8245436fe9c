// ded1woutput.h: the ED v1 writers as the writing stage calls them.
//
// The tree goes to the conversion's assembly file "<output name>.ed" (and
// its etb side file), with the options of the conversion: UTF-8 texts with
// the recipe key "outputUTF8Ed", attribute groups by "useAttributeGroups"
// (-1, the default: on for ED v1a only), the Author State references with
// the output flag "outputAuthorState", and shape names ending ".???" given
// the conversion's shape extension.
#pragma once

struct dvfFile;

int dvfWriteEdV1(dvfFile* conversion);
int dvfWriteEdV1a(dvfFile* conversion);
// Registers the writers above with the registry of writers.
void ded1wRegisterWriters();
