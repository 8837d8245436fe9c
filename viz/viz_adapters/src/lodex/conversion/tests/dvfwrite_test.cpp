// The writing stage: every shape written once and freed, writers called in
// order with their results honoured, names from an attribute, the ticket
// file, the level-of-detail totals.
#include "viz/viz_adapters/src/lodex/conversion/dvfwrite.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "testsupport/tstemp.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfwriters.h"
#include "viz/viz_adapters/src/lodex/conversion/tests/dvfconvtest.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgstrings.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfattr.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvflod.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"

namespace dvfwrite_test {

// Log of the writer calls in the order they happen. It is global because writers are plain
// function pointers and cannot carry state of their own; SetUp empties it for each test.
std::vector<std::string> gCalls;
// What ShapeW returns: 0 lets the stage free the shape, 1 makes it keep the shape, -1 reports a
// failure.
int gShapeResult = 0;
// Results of AsmA and AsmB. 1 is success, 0 makes the stage return 0 but lets later writers run,
// and -1 stops it at once.
int gAssemblyResult[2] = {1, 1};

// Logs the shape name as it stands at the moment of the call, which shows whether the stage named
// the shape before it called its writers.
int ShapeW(dvfFile*, dvfAssembly* node) {
  gCalls.push_back(std::string("shape ") + (node->shapeName ? node->shapeName : "<none>"));
  return gShapeResult;
}
int DrawingW(dvfFile*, dvfAssembly* node) {
  gCalls.push_back(std::string("drawing ") + (node->shapeName ? node->shapeName : "<none>"));
  return 0;
}
int AsmA(dvfFile*) {
  gCalls.push_back("asm A");
  return gAssemblyResult[0];
}
int AsmB(dvfFile*) {
  gCalls.push_back("asm B");
  return gAssemblyResult[1];
}

// Fixture with a small tree: the root has a shape, its child a has one, its child b has none, and
// b's child c has one. Depth first, the shapes therefore come as root, a, c.
class Stage : public DvfTest {
 protected:
  void SetUp() override {
    gCalls.clear();
    gShapeResult = 0;
    gAssemblyResult[0] = gAssemblyResult[1] = 1;
    // Only the drawing writer is registered by kind, which lets the stage tell it from ShapeW; the
    // tests add writers to the conversion's own registers themselves.
    dvfWriterRegisterShape(DVF_WRITER_HPGL_DRAWING, DrawingW);
    f = DvfTestConversion({}, "top");
    // Empty shapes would not survive the preparation for output.
    f->outputFlags2 |= kDvfOutNoPreparation;
    // root (shape) with children a (shape) and b (no shape, child c with a shape).
    dvfAssemblyCreateShape(f->root);
    a = Child(f->root, "a", true);
    b = Child(f->root, "b", false);
    c = Child(b, "c", true);
  }
  void TearDown() override {
    dvfFileFree(f);
    dvfWriterRegistryClear();
  }
  // Makes a named node, with an empty shape if wanted, and hangs it below the parent. The tests do
  // not free nodes one by one; TearDown frees the conversion they hang from.
  dvfAssembly* Child(dvfAssembly* parent, const char* name, bool shape) {
    dvfAssembly* n = dvfAssemblyCreate();
    dvfAssemblySetName(n, name);
    if (shape) dvfAssemblyCreateShape(n);
    dvfAssemblyAddChild(parent, n);
    return n;
  }
  dvfFile* f = nullptr;
  dvfAssembly *a = nullptr, *b = nullptr, *c = nullptr;
};

TEST_F(Stage, WithoutShapeWritersShapesAreFreedAndMarkedButNotNamed) {
  EXPECT_EQ(dvfFileWriteShapes(f), 0);
  for (dvfAssembly* n : {f->root, a, c}) {
    EXPECT_EQ(n->shape, nullptr);
    EXPECT_TRUE(n->flags & kDvfAsmShapeWritten);
    EXPECT_EQ(n->shapeName, nullptr);
  }
  // A node that never had a shape is not marked as written either.
  EXPECT_FALSE(b->flags & kDvfAsmShapeWritten);
}

TEST_F(Stage, ShapesGetNamesAndAreWrittenOnceDepthFirst) {
  dvfFileAddShapeWriter(f, ShapeW);
  EXPECT_EQ(dvfFileWriteShapes(f), 0);
  // The first shape takes the conversion's name as it is and the following ones count from 2, so
  // two shapes never share a file name. b has no shape and uses up no number.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"shape top.???", "shape top_2.???", "shape top_3.???"}));
  EXPECT_STREQ(c->shapeName, "top_3.???");
  gCalls.clear();
  EXPECT_EQ(dvfFileWriteShapes(f), 0);  // marked nodes are skipped
  EXPECT_TRUE(gCalls.empty());
}

TEST_F(Stage, TheDrawingWriterAloneNamesNothing) {
  dvfFileAddShapeWriter(f, DrawingW);
  EXPECT_EQ(dvfAssemblyWriteShape(f, a), 0);
  EXPECT_EQ(gCalls, std::vector<std::string>{"drawing <none>"});
  dvfFileAddShapeWriter(f, ShapeW);
  gCalls.clear();
  EXPECT_EQ(dvfAssemblyWriteShape(f, c), 0);
  // The name is given before the first writer runs, so the drawing writer sees it too once a shape
  // writer is registered beside it. It is still the plain "top", because the drawing of a took no
  // name.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"drawing top.???", "shape top.???"}));
}

TEST_F(Stage, AWriterThatKeepsTheShapeAndOneThatFails) {
  dvfFileAddShapeWriter(f, ShapeW);
  gShapeResult = 1;
  EXPECT_EQ(dvfAssemblyWriteShape(f, a), 0);
  // A result of 1 keeps the shape in memory, yet the node is marked, so a later pass will not
  // write it again.
  EXPECT_NE(a->shape, nullptr);
  EXPECT_TRUE(a->flags & kDvfAsmShapeWritten);
  gShapeResult = -1;
  dvfFileAddShapeWriter(f, DrawingW);
  gCalls.clear();
  EXPECT_EQ(dvfAssemblyWriteShape(f, c), -1);
  EXPECT_EQ(gCalls.size(), 2u);  // the writer after the failed one still ran
  // A failed shape is freed all the same: the failure is carried by the return value, not by a
  // shape left behind.
  EXPECT_EQ(c->shape, nullptr);
}

// A shape that cannot be written fails the file, whenever it failed: in
// the stage (here a top-level assembly's, which also leaves the root's
// shapes unwritten) or when the adapter wrote the shapes right after the
// file was read. No assembly naming the missing file is written, and the
// error says why.
TEST_F(Stage, AShapeThatCannotBeWrittenFailsTheFile) {
  for (const bool afterRead : {false, true}) {
    SCOPED_TRACE(afterRead ? "after the read" : "in the stage");
    // A conversion of its own for each round, since marks and a failure noted on the file would
    // otherwise carry over into the next one.
    dvfFile* g = DvfTestConversion({}, "top");
    g->outputFlags2 |= kDvfOutNoPreparation;
    dvfFileAddShapeWriter(g, ShapeW);
    dvfFileAddAssemblyWriter(g, AsmA);
    dvfAssembly* library = dvfAssemblyCreate();
    dvfAssemblySetName(library, "library");
    dvfAssemblyCreateShape(library);
    dvfFileAddAssembly(g, library);
    dvfAssemblyCreateShape(g->root);
    gCalls.clear();
    gShapeResult = -1;
    if (afterRead) {
      EXPECT_EQ(dvfFileWriteShapes(g), -1);
      // The writer would succeed from here on, so the stage can only fail the file because the
      // earlier failure was remembered on it.
      gShapeResult = 0;
    }
    // The console text grows through both rounds. Searching from this position keeps the first
    // round's error from satisfying the second.
    const size_t before = console.Console().size();
    EXPECT_EQ(dvfFileWriteOutputs(g), 0);
    EXPECT_EQ(std::count(gCalls.begin(), gCalls.end(), "asm A"), 0);
    EXPECT_NE(console.Console().find("Error:11237", before), std::string::npos) << console.Console();
    dvfFileFree(g);
  }
}

TEST_F(Stage, SingleShapeOutputWritesNothingAfterRead) {
  dvfFileAddShapeWriter(f, ShapeW);
  // With this flag set the shape must stay in memory after the read; once it is cleared, the same
  // call writes the shape and frees it.
  f->outputFlags |= 0x10;
  EXPECT_EQ(dvfAssemblyWriteShapeAfterRead(f, a), 0);
  EXPECT_NE(a->shape, nullptr);
  f->outputFlags = 0;
  EXPECT_EQ(dvfAssemblyWriteShapeAfterRead(f, a), 0);
  EXPECT_EQ(a->shape, nullptr);
}

TEST_F(Stage, AssemblyWritersRunInOrderAndAFatalOneStopsTheStage) {
  dvfFileAddAssemblyWriter(f, AsmA);
  dvfFileAddAssemblyWriter(f, AsmB);
  EXPECT_EQ(dvfFileWriteOutputs(f), 1);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"asm A", "asm B"}));
  gCalls.clear();
  // A 0 from the first writer lowers the stage's result to 0 though the second returns 1, and the
  // second still runs. Only the -1 below keeps it from being called.
  gAssemblyResult[0] = 0;
  EXPECT_EQ(dvfFileWriteOutputs(f), 0);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"asm A", "asm B"}));
  gCalls.clear();
  gAssemblyResult[0] = -1;
  EXPECT_EQ(dvfFileWriteOutputs(f), -1);
  EXPECT_EQ(gCalls, std::vector<std::string>{"asm A"});
}

TEST_F(Stage, InstanceNamesFromAnAttribute) {
  dpgSymbol* id = dpgSymbolGetCreate("compId", true);
  dvfAssembly* d = Child(a, "d", false);
  dvfAssembly* e = Child(a, "e", false);
  dvfAssembly* g = Child(a, "g", false);
  // Four nodes share one value. d, e and g are siblings under a, so the repeats become bolt_0 and
  // bolt_1, while b lies under the root and keeps the plain value.
  for (dvfAssembly* n : {d, e, g, b}) dvfAttributeListSetValue(&n->attributes, id, "bolt");
  dvfAssemblySetInstanceName(a, "keep");
  drcpNodeSetPathValue(f->recipe->adapter, "compIdParam", "compId");
  EXPECT_EQ(dvfFileWriteOutputs(f), 1);
  EXPECT_STREQ(d->instanceName, "bolt");
  EXPECT_STREQ(e->instanceName, "bolt_0");
  EXPECT_STREQ(g->instanceName, "bolt_1");
  EXPECT_STREQ(b->instanceName, "bolt");  // another parent: a table of its own
  EXPECT_STREQ(a->instanceName, "keep");
  EXPECT_EQ(c->instanceName, nullptr);
}

TEST_F(Stage, TicketFileOfARepository) {
  TS_TempDir dir{"dvfticket"};
  f->outputFolder = dpgStrdup(dir.c_str());
  f->outputSubfolder = dpgStrdup("A.0");
  f->conversionName = dpgStrdup("top");
  f->repository = 1;
  EXPECT_EQ(dvfFileWriteOutputs(f), 1);
  // The ticket lies beside the subfolder and is named after it, with CRLF line ends. Without a
  // version the subkey is 0.0, and without a description that line stays but is empty.
  EXPECT_EQ(DpgReadFile(dir / "A.0.ini"),
            "keytype=edr\r\nkey=top\r\nsubkey=0.0\r\ndescription=\r\nfile=top.ed\r\nfolder=A.0\r\n"
            "disperse=true\r\n");
  f->repositoryVersion = dpgStrdup("2.1");
  f->repositoryDescription = dpgStrdup("first");
  drcpNodeSetPathValue(f->recipe->adapter, "repositoryDisperse", "0");
  // Writing again replaces the whole ticket. Switching repositoryDisperse off drops the disperse
  // line altogether and does not write "false".
  EXPECT_EQ(dvfFileWriteTicket(f), 0);
  EXPECT_EQ(DpgReadFile(dir / "A.0.ini"),
            "keytype=edr\r\nkey=top\r\nsubkey=2.1\r\ndescription=first\r\nfile=top.ed\r\nfolder=A.0\r\n");
}

TEST_F(Stage, LevelOfDetailTotalsAreReportedLastWhenAskedForAndMeaningful) {
  dvfLodSettings lod{};
  f->lod = &lod;
  const int verbose = dpgMessages.verbose;
  const char* totals = "Total lod generation statistics for 2 files";
  // The totals need both more than one file and the value 2 in verbose: one file with 2, or two
  // files with 1, must print nothing.
  for (auto [files, flags, shown] : {std::tuple{2, 2, true}, {1, 2, false}, {2, 1, false}}) {
    lod.files = files;
    dpgMessages.verbose = flags;
    const size_t before = console.Console().size();
    EXPECT_EQ(dvfFileWriteOutputs(f), 1);
    const std::string said = console.Console().substr(before);
    EXPECT_EQ(said.find(files == 2 ? totals : "Total lod") != std::string::npos, shown) << files << " " << flags;
  }
  dpgMessages.verbose = verbose;
  // lod is a local of this test, so the pointer is taken back before TearDown frees the
  // conversion.
  f->lod = nullptr;
}

}  // namespace dvfwrite_test
