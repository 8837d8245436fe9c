// hncallbacks.h: the engine's callbacks of the 3D import context, through
// which the library builds the document's objects.
//
// Meshes: the library asks for a mesh of n triangles (room for 3n
// vertices), writes faces and vertices through the mesh's handles, sets the
// vertex count it used and finishes the mesh with its colour; the finished
// mesh joins the chain of objects made since the last begin. Groups: a
// begin detaches that chain and hands it back as a marker; the matching end
// closes what was made in between into one named group, prepares its
// meshes for drawing, and puts the group at the end of the marker's chain.
#pragma once

#include "base/hnimport.h"

// Fills the thirteen callback slots.
void HN_FillCallbacks(HNImportContext* context);

void* HN_CreateMesh(HNImportContext* context, int32_t triangleCount);
int16_t HN_FinishMesh(HNImportContext* context, void* mesh, const float rgbt[4]);
void* HN_BeginObject(HNImportContext* context);
int16_t HN_EndObject(HNImportContext* context, void* marker, const char* name);
int32_t HN_AddStructureNode(HNImportContext* context, const char* name, int32_t atFront);
int16_t HN_Progress(HNImportContext* context);
int16_t HN_AddViewable(HNImportContext* context, const char16_t* text);
bool HN_IsStructureWanted();
Handle HN_GetMeshFaces(void* mesh);
Handle HN_GetMeshVertices(void* mesh);
void HN_SetMeshVertexCount(void* mesh, int32_t count);
int32_t HN_GetMeshFaceCount(void* mesh);
int16_t HN_LogMessage(int32_t line, const char16_t* text, int16_t index, int16_t level,
                      int16_t separator);

// The numeric label of a group: the instance name when it is exactly the
// decimal text of a non-zero integer ("42", "-7"; not "0042", "+4", "0").
bool HN_IsNumberLabel(const char* text);
