// hnilodex.h: the 3D library's import path, behind its two entry points.
//
// An import reads one file into a conversion (the scene model of libdvf),
// walks its assembly tree depth first and hands the finest level of detail
// of every visible shape to the engine as triangle meshes, through the
// callbacks of the HNImportContext (base/hnimport.h). Each assembly node
// with a name becomes a group on the engine's side: the walk brackets the
// node's meshes and its children's groups between fnBeginObject and
// fnEndObject.
//
// A shape file used by several nodes is read once: a first pass over the
// tree counts the uses of every shape file (by its full path), the walk
// reads a shape at its first use and frees it after its last, so memory
// holds only the shapes still to be shown.
//
// References to other assembly files (source kind 5) are read as further
// conversions and hung below the node that names them. A reference to a
// file that is already being read is refused (it would never end), and so
// is nesting beyond kHNMaxReferenceDepth and reading more than
// kHNMaxReferencedFiles files for one import.
//
// Sub-assemblies share their children, so a walk of every path can be
// longer than any file suggests. The first pass visits each node once
// (reading the references) and then counts the paths instead of walking
// them (libdvf/dvfinstances.h): a model that makes more instances than the
// budget, or nests deeper, is refused (kHNTooMany, kHNTooDeep) before a
// mesh is made, and so is one whose shapes would make more triangles, or
// take more memory once every placement is a group and every face a mesh
// of the engine's, than the budget, as soon as the shape that passes it
// has been read.
//
// Everything here runs on the caller's thread, one import at a time, and
// frees everything of its own before the entry point returns. A fatal
// error of the framework ends the import with 207.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/hnimport.h"
#include "glue/hnientry.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfinstances.h"

struct dvfFile;
struct dvfAssembly;
struct dvfShape;
struct dotPolyform;
struct dappAppearance;

constexpr int kHNMaxReferenceDepth = 32;
constexpr int kHNMaxReferencedFiles = 10000;

// The state of one import.
struct HNImport {
  HNImportContext* context;
  dvfFile* conversion;
  std::vector<dvfFile*> references;        // further conversions read for kind-5 nodes
  std::vector<std::string> readingStack;   // files being read, outermost first
  struct ShapeUse {
    int32_t uses;
    dvfShape* shape;
  };
  std::map<std::string, ShapeUse> shapes;  // by the shape file's full path
  dvfInstanceMade made;                    // made, or promised by the shapes read so far
  int64_t placements = 0;                  // of shapes, by every path
};

// The bodies of the entry points, HNLODEX_open_file and
// HNLODEX_get_viewables_from_file, are declared in glue/hnientry.h.

// The recipe "HN2QOR.hnr" beside the library (or in the folder a program
// that links the glue itself names; null restores the library's folder).
bool HNLODEX_recipe_exists();
void HNLODEX_set_recipe_folder(const char* folder);

// Registers the library's readers with the type dispatch, once per
// process (the first load does it): a reader installed for a type after
// that (a test's stand-in) stays in place.
void HNLODEX_register_readers();
// Starts the adapter as a converter of the file (UTF-8 path) and reads the
// file into a new conversion: 0, 205 without recipe, -16 when the
// conversion cannot be set up, -10 when the adapter cannot start or the
// file cannot be read, 207 after a fatal error. A shape file
// read for an import (`context` given) is tessellated as
// HNLODEX_read_shape says.
int HNLODEX_load_dvfFile(dvfFile** out, const std::string& path, bool readGeometry,
                         const HNImportContext* context = nullptr);
// Reads the referenced assembly files (not when `readReferences` is
// false), checks the tree against the instancing budget and counts the
// uses of every shape: 0, kHNTooMany or kHNTooDeep (logged).
int HNLODEX_preprocess_structure(HNImport* import, dvfAssembly* root, bool readReferences = true);
// The walk of one node: its shape's meshes and its children, as one group.
int HNLODEX_load_hn_assembly_file(HNImport* import, dvfAssembly* node, const double matrix[16],
                                  dappAppearance* shapeAppearance,
                                  dappAppearance* childAppearance, const char* name);
// One node's shape to meshes (read at its first use).
int HNLODEX_finish_load_hn_file(HNImport* import, dvfAssembly* node, const double matrix[16],
                                dappAppearance* appearance);
// Reads a shape file into the node: 1 when read. For an import (`context`
// given) faces read without a tessellation are then tessellated, and with
// levels of detail asked for every face is tessellated anew, at the chord
// height of the context's level of detail quality.
int HNLODEX_read_shape(const HNImportContext* context, dvfFile* conversion, dvfAssembly* node,
                       const char* path);
// HNLODEX_read_shape for the import, guarded against fatal errors (0).
int HNLODEX_ShapeFileRead(HNImport* import, dvfAssembly* node, const std::string& path);
// The finest level of one polyform to engine meshes.
int HNLODEX_load_polyform(HNImport* import, dotPolyform* polyform, dappAppearance* appearance,
                          const double matrix[16]);
// The 2D viewables of the root, reported through fnAddViewable: their number.
int HNLODEX_get_viewables(HNImportContext* context, dvfAssembly* root);

// Row-vector matrices: p' = p x M, the translation in the fourth row.
void HNLODEX_matrix_multiply(double out[16], const double a[16], const double b[16]);
void HNLODEX_transform_point(float point[3], const double m[16]);
// Whether any of the first three rows holds a value of magnitude 0.0001 or
// more (a matrix of zeros there stands for no matrix).
bool HNLODEX_matrix_is_set(const double m[16]);

// The library's texts are UTF-8, the engine's UTF-16.
std::u16string HNLODEX_utf16(const std::string& text);
std::string HNLODEX_utf8(const char16_t* text);

// Frees the conversion and the further ones read for references.
void HNLODEX_free(HNImport* import);
// Ends the adapter's job and resets the adapter (after HNLODEX_free: the
// job's end purges the pools).
void HNLODEX_end_job();
