// dvfwriters.cpp: the registry of writers and a conversion's registers
// (dvfwriters.h).
#include "viz/viz_adapters/src/lodex/conversion/dvfwriters.h"

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"

namespace {

// The `assembly` flag decides which of the two pointers may be set. The register functions refuse
// the other one, so it stays null for the life of the table.
struct WriterEntry {
  const char* name;
  bool assembly;
  dvfAssemblyWriter assemblyWriter;
  dvfShapeWriter shapeWriter;
};

// A row's position is its kind, so the rows must keep the order of dvfWriterKind:
// DVF_WRITER_HNG_V1 is 9 and finds "hng v1" at index 9. A kind added to the enum without a row
// here shifts the later ones onto wrong names and flags.
WriterEntry gWriters[DVF_WRITER_KINDS] = {
    {"ed v1", true, nullptr, nullptr},   {"ed v1a", true, nullptr, nullptr},
    {"ed v2", true, nullptr, nullptr},   {"ed v2a", true, nullptr, nullptr},
    {"ed v3", true, nullptr, nullptr},   {"ed v3a", true, nullptr, nullptr},
    {"vdi v3", true, nullptr, nullptr},  {"vdi v4", true, nullptr, nullptr},
    {"_ps", true, nullptr, nullptr},     {"hng v1", false, nullptr, nullptr},
    {"ol v4", false, nullptr, nullptr},  {"ol v6", false, nullptr, nullptr},
    {"ol v7", false, nullptr, nullptr},  {"ol v7a", false, nullptr, nullptr},
    {"ol v7b", false, nullptr, nullptr}, {"ol v8", false, nullptr, nullptr},
    {"bgf", false, nullptr, nullptr},    {"gbf", false, nullptr, nullptr},
    {"hpgl shapeDrawing", false, nullptr, nullptr},
};

bool InRange(int kind) { return kind >= 0 && kind < DVF_WRITER_KINDS; }

}  // namespace

// False also covers a kind outside the table, so it does not prove a shape kind.
bool dvfWriterIsAssembly(int kind) { return InRange(kind) && gWriters[kind].assembly; }
const char* dvfWriterName(int kind) { return InRange(kind) ? gWriters[kind].name : nullptr; }

// A second registration replaces the first. Conversions that already took the old pointer into
// their registers keep it.
bool dvfWriterRegisterAssembly(int kind, dvfAssemblyWriter writer) {
  if (!InRange(kind) || !gWriters[kind].assembly) return false;
  gWriters[kind].assemblyWriter = writer;
  return true;
}

bool dvfWriterRegisterShape(int kind, dvfShapeWriter writer) {
  if (!InRange(kind) || gWriters[kind].assembly) return false;
  gWriters[kind].shapeWriter = writer;
  return true;
}

// Null for an unregistered kind, one out of range and a shape kind alike.
dvfAssemblyWriter dvfWriterAssembly(int kind) { return InRange(kind) ? gWriters[kind].assemblyWriter : nullptr; }
dvfShapeWriter dvfWriterShape(int kind) { return InRange(kind) ? gWriters[kind].shapeWriter : nullptr; }

// A null writer must not be searched for, as it would match the first empty row. A function
// registered for two kinds gives the lower one.
int dvfWriterKindOfShape(dvfShapeWriter writer) {
  for (int k = 0; writer && k < DVF_WRITER_KINDS; ++k)
    if (gWriters[k].shapeWriter == writer) return k;
  return -1;
}

int dvfWriterKindOfAssembly(dvfAssemblyWriter writer) {
  for (int k = 0; writer && k < DVF_WRITER_KINDS; ++k)
    if (gWriters[k].assemblyWriter == writer) return k;
  return -1;
}

void dvfWriterRegistryClear() {
  for (WriterEntry& e : gWriters) e.assemblyWriter = nullptr, e.shapeWriter = nullptr;
}

namespace {

// Appends a writer to a register: a null writer or one already there is
// ignored, one beyond the register's size refused with an error.
template <typename Writer, int N>
void AddWriter(Writer (&slots)[N], int32_t* count, Writer writer, const char* kind) {
  if (!writer) return;
  for (int i = 0; i < *count; ++i)
    if (slots[i] == writer) return;
  // Tested after the duplicate search, so adding a writer again to a full register stays silent.
  if (*count >= N) {
    dpgError(11233, 1, "Too many %s writers selected (at most %d)\n", kind, N);
    return;
  }
  slots[(*count)++] = writer;
}

}  // namespace

// Only the count is reset; old pointers stay in the slots, so the count alone tells which are
// valid.
void dvfFileClearAssemblyWriters(dvfFile* conversion) { conversion->assemblyWriterCount = 0; }

void dvfFileAddAssemblyWriter(dvfFile* conversion, dvfAssemblyWriter writer) {
  AddWriter(conversion->assemblyWriters, &conversion->assemblyWriterCount, writer, "assembly");
}

void dvfFileClearShapeWriters(dvfFile* conversion) { conversion->shapeWriterCount = 0; }

void dvfFileAddShapeWriter(dvfFile* conversion, dvfShapeWriter writer) {
  AddWriter(conversion->shapeWriters, &conversion->shapeWriterCount, writer, "shape");
}
