// modelgroups.h: model groups, the 3D groups that show one numbered model.
//
// A native file keeps a model's pieces as sibling groups that share a
// model number; after reading, OrganiseModelGroups gathers each model's
// pieces under one model group and gives every model a number of its own.
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "engine/document/model/document.h"
#include "engine/document/records/grobject.h"

// The first live 3D group with container flags 8 and 0x10 whose own state,
// or its first child's (a child showing a referenced file), has a model
// number above 0, searching depth first; *number gets it (0 when none).
GrObjectHandle FindFirstModelGroup(GrObjectHandle first, int32_t* number);
// A group or 3D group with a model number becomes a 3D group measured
// through its model, editable; true when it has children.
bool MakeModelGroup(GrObjectHandle obj);
// A new, unlinked group of the type (group or 3D group) with container flag
// 0x10 (and 8 with keepModelView) and information naming it as a model
// group. 0, kErrMemory without memory, kErrBadHandle for another type.
int NewModelGroup(int16_t type, bool keepModelView, GrObjectHandle* out);
// Information with id "AUTOID_<object id>" and the model-group name.
int SetModelGroupInfo(GrObjectHandle group);
// Gathers the pieces of each numbered model in the document under one
// model group with a fresh number (see modelgroups.cpp); the first model
// group, or null. A root that already is a 3D group is returned as it is.
GrObjectHandle OrganiseModelGroups(DocumentRecord* doc);
