// dvfwrite.cpp: the writing stage (dvfwrite.h).
#include "viz/viz_adapters/src/lodex/conversion/dvfwrite.h"

#include <cstdlib>
#include <string>

#include "viz/viz_adapters/src/lodex/conversion/dvfnames.h"
#include "viz/viz_adapters/src/lodex/conversion/dvforder.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfoutfile.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfwriters.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgfilename.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpghash.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"
#include "viz/viz_adapters/src/lodex/framework/drcp/drcprecipe.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconargs.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconlink.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfattr.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfdetect.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvflod.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfprepare.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"

namespace {

const char* Show(const char* text) { return text ? text : ""; }

// True when the only shape writer is the drawing writer (it names its own
// files, so the node needs no shape file name).
bool OnlyDrawingWriter(const dvfFile* conversion) {
  return conversion->shapeWriterCount == 1 &&
         dvfWriterKindOfShape(conversion->shapeWriters[0]) == DVF_WRITER_HPGL_DRAWING;
}

// The first value of the named attribute in a list or in a node's property
// sets.
const char* FirstValue(const dvfAttributeList* list, const char* name) {
  const dvfAttribute* a = dvfAttributeListFindByName(list, name);
  return a && a->count > 0 ? a->values[0] : nullptr;
}

const char* NodeValue(const dvfAssembly* node, const char* name) {
  if (const char* v = FirstValue(&node->attributes, name)) return v;
  for (const dvfPropertySet* s = node->propertySets; s; s = s->next)
    if (const char* v = FirstValue(&s->properties, name)) return v;
  return nullptr;
}

// Notes what the writers make on the conversion while it is in scope, so
// that a file that fails can take its outputs back (dvfoutfile.h); the
// conversion noted before is noted again on every way out.
struct NotedWrites {
  dvfFile* previous;
  explicit NotedWrites(dvfFile* conversion) : previous(dvfOutputNoteWrites(conversion)) {}
  ~NotedWrites() { dvfOutputNoteWrites(previous); }
  NotedWrites(const NotedWrites&) = delete;
  NotedWrites& operator=(const NotedWrites&) = delete;
};

}  // namespace

int dvfAssemblyWriteShape(dvfFile* conversion, dvfAssembly* node) {
  if (!node->shape || (node->flags & kDvfAsmShapeWritten)) return 0;
  if (!node->shapeName && conversion->shapeWriterCount > 0 && !OnlyDrawingWriter(conversion)) {
    char* name = dvfFileBuildShapeName(conversion, node, "???");
    dvfAssemblySetShapeName(node, name);
    free(name);
  }
  int result = 0;
  bool kept = false;
  if (conversion->shapeWriterCount > 0) {
    dpgMonitorPrint(dvfMonitor(), 0x100, "Optimising shape for Assembly [%s]\n", Show(node->name));
    if (!(conversion->outputFlags2 & kDvfOutNoPreparation)) dvfShapePrepareForOutput(conversion, node);
    dpgMonitorPrint(dvfMonitor(), 0x100, "Writing Shape for Assembly [%s] to file [%s]\n", Show(node->name),
                    Show(node->shapeName));
    if (!node->shape) {
      dvfAssemblySetShapeName(node, nullptr);
    } else {
      const NotedWrites noted(conversion);
      for (int i = 0; i < conversion->shapeWriterCount; ++i) {
        const int r = conversion->shapeWriters[i](conversion, node);
        if (r < 0) result = -1;
        if (r == 1) kept = true;
      }
    }
  }
  // Remembered on the conversion: the shape may be written long before
  // the stage (right after its file was read) and by a caller that cannot
  // stop the file itself.
  if (result < 0) ++conversion->shapeWriteFailures;
  if (!kept && node->shape) {
    dvfShapeFree(node->shape);
    node->shape = nullptr;
  }
  node->flags |= kDvfAsmShapeWritten;
  return result;
}

int dvfAssemblyWriteShapeAfterRead(dvfFile* conversion, dvfAssembly* node) {
  if ((conversion->outputFlags & kDvfOutputSingleShape) || !node->shape) return 0;
  return dvfAssemblyWriteShape(conversion, node);
}

int dvfAssemblyReadShapeThenWrite(dvfFile* conversion, dvfAssembly* node, uint32_t flags) {
  const int read = dvfAssemblyReadShape(conversion, node, flags);
  if (read == 1 && (flags & kDvfReadShapeWrite) && node->shape) dvfAssemblyWriteShapeAfterRead(conversion, node);
  return read;
}

int dvfAssemblyListWriteShapes(dvfFile* conversion, dvfAssembly* first) {
  int result = 0;
  for (dvfAssembly* node = first; node; node = node->next) {
    if (dvfAssemblyWriteShape(conversion, node) < 0) result = -1;
    if (node->firstChild && dvfAssemblyListWriteShapes(conversion, node->firstChild) < 0) result = -1;
  }
  return result;
}

int dvfFileWriteShapes(dvfFile* conversion) {
  int result = dvfAssemblyListWriteShapes(conversion, conversion->assemblies);
  // The root is a single node here, not a sibling list: its own shape and
  // its children.
  if (result == 0 && conversion->root) {
    if (dvfAssemblyWriteShape(conversion, conversion->root) < 0) result = -1;
    if (dvfAssemblyListWriteShapes(conversion, conversion->root->firstChild) < 0) result = -1;
  }
  return result;
}

int dvfAssemblyListNameByAttribute(dvfAssembly* first, const char* attribute) {
  dpgHash* table = dpgHashCreate(19, dpgHashString, dpgHashStringCompare);
  if (!table) return 0;
  for (dvfAssembly* node = first; node; node = node->next) {
    const char* value = NodeValue(node, attribute);
    if (!value && node->subAssembly) value = NodeValue(node->subAssembly, attribute);
    if (!value) value = node->instanceName;
    if (value) {
      const std::string text = value;
      if (dpgHashEntry* e = dpgHashFindKDatum(table, text.c_str())) {
        auto* counter = static_cast<dvfAssembly*>(e->datum);
        const std::string name = text + "_" + std::to_string(counter->value[1]++);
        dvfAssemblySetInstanceName(node, name.c_str());
      } else {
        node->value[1] = 0;
        dpgHashAddKDatum(table, dpgStrdup(text.c_str()), node);
        dvfAssemblySetInstanceName(node, text.c_str());
      }
    }
    if (node->firstChild)
      dvfAssemblyListNameByAttribute(node->firstChild, attribute);
    else if (node->subAssembly && node->subAssembly->firstChild)
      dvfAssemblyListNameByAttribute(node->subAssembly->firstChild, attribute);
  }
  dpgHashFreeWithKeys(table);
  return 1;
}

int dvfFileWriteTicket(dvfFile* conversion) {
  char* path = dpgFileNameJoin(conversion->outputFolder, conversion->outputSubfolder, "ini");
  dpgMonitorPrint(dvfMonitor(), 0x100, "Writing ticket file [%s]\n", path);
  const std::string name = Show(conversion->conversionName);
  std::string text = "keytype=edr\r\nkey=" + name + "\r\nsubkey=" +
                     (conversion->repositoryVersion ? conversion->repositoryVersion : "0.0") +
                     "\r\ndescription=" + Show(conversion->repositoryDescription) + "\r\nfile=" + name +
                     ".ed\r\nfolder=" + Show(conversion->outputSubfolder) + "\r\n";
  dregNode* adapter = conversion->recipe ? conversion->recipe->adapter : nullptr;
  if (drcpNodeGetInt(adapter, "repositoryDisperse", 1) != 0) text += "disperse=true\r\n";
  // A ticket that cannot be written is skipped quietly.
  const int saved = dpgMessages.console;
  dpgMessages.console = 0;
  const int result = dvfOutputSave(conversion, path, text.data(), text.size());
  dpgMessages.console = saved;
  free(path);
  return result;
}

int dvfFileWriteOutputs(dvfFile* conversion) {
  const NotedWrites noted(conversion);
  const int features = dvconGetFeatures();
  if (features & 0x80) dvconStatus(1, "Generating Output");
  // Libraries left out of order would have an assembly name a library
  // before it is written: such a file fails as one with a missing shape
  // does (errors 11100 and 11102 said why).
  const bool ordered = dvfFileOrderLibraries(conversion) == 0;
  dregNode* adapter = conversion->recipe ? conversion->recipe->adapter : nullptr;
  const char* idParam = drcpNodeGetString(adapter, "compIdParam", nullptr);
  if (idParam && *idParam && conversion->root) dvfAssemblyListNameByAttribute(conversion->root, idParam);
  dvfFileWriteShapes(conversion);
  int result = 1;
  if (!ordered) {
    result = 0;
  } else if (conversion->shapeWriteFailures > 0) {
    // A shape missing from the outputs fails the file, whenever it failed:
    // the assembly that would name it is not written, and the caller
    // handles the file as it does any failed one.
    dpgError(11237, 1, "Failed to write %d shape(s) of [%s]: the file's outputs are incomplete\n",
             int(conversion->shapeWriteFailures), Show(conversion->sourcePath));
    result = 0;
  } else if (features & 0x1) {
    for (int i = 0; i < conversion->assemblyWriterCount; ++i) {
      const int r = conversion->assemblyWriters[i](conversion);
      if (r < 0) return -1;
      if (r == 0) result = 0;
    }
    if (conversion->repository) dvfFileWriteTicket(conversion);
  }
  if (features & 0x80) dvconComplete();
  dvfReportLodStatistics(conversion);
  return result;
}
