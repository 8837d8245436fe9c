// Output files stay inside the output folder: names that climb out, links
// on the way and links at the target's name are never written through.
#include "viz/viz_adapters/src/lodex/conversion/dvfoutfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/tstemp.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgdir.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/tests/dvftestenv.h"

namespace dvfoutfile_test {

std::string ReadFile(const std::string& path) { return DpgReadFile(path); }

// The folder's entries, sorted, each followed by ';'.
std::string Entries(const std::string& folder) {
  char** entries = nullptr;
  const int n = dpgDirList((folder + "/").c_str(), &entries);
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) names.push_back(entries[i]), free(entries[i]);
  free(entries);
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string& name : names) out += name + ";";
  return out;
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

class OutputFileTest : public DvfTest {
 protected:
  TS_TempDir dir{"dvfout"};
  std::string out = dir / "out";
  std::string outside = dir / "outside";
  void SetUp() override {
    ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
  }
};

TEST_F(OutputFileTest, WritesBelowTheFolderMakingSubfolders) {
  EXPECT_EQ(dvfOutputSaveIn(out.c_str(), (out + "/a/b/part.hng").c_str(), "abc", 3), 0);
  EXPECT_EQ(ReadFile(out + "/a/b/part.hng"), "abc");
  // A second write replaces the file whole; no temporary file is left.
  EXPECT_EQ(dvfOutputSaveIn(out.c_str(), (out + "/a/b/part.hng").c_str(), "xy", 2), 0);
  EXPECT_EQ(ReadFile(out + "/a/b/part.hng"), "xy");
  EXPECT_EQ(Entries(out + "/a/b"), "part.hng;");
}

TEST_F(OutputFileTest, RefusesNamesOutsideTheFolder) {
  for (const std::string& path : {out + "/../outside/x.ol", outside + "/x.ol", std::string("/tmp/x-dvfout.ol"),
                                  out + "/", out}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(dvfOutputSaveIn(out.c_str(), path.c_str(), "a", 1), -1);
  }
  EXPECT_FALSE(Exists(outside + "/x.ol"));
  EXPECT_NE(console.Console().find("Error:11235"), std::string::npos);
}

TEST_F(OutputFileTest, DoesNotFollowALinkedFolderOut) {
  ASSERT_EQ(symlink(outside.c_str(), (out + "/sub").c_str()), 0);
  EXPECT_EQ(dvfOutputSaveIn(out.c_str(), (out + "/sub/x.ol").c_str(), "a", 1), -1);
  EXPECT_EQ(dvfOutputSaveIn(out.c_str(), (out + "/sub/deeper/x.ol").c_str(), "a", 1), -1);
  EXPECT_FALSE(Exists(outside + "/x.ol"));
  EXPECT_FALSE(Exists(outside + "/deeper"));
}

TEST_F(OutputFileTest, ReplacesALinkAtTheTargetNameWithoutWritingThroughIt) {
  std::ofstream(outside + "/victim.txt") << "keep";
  ASSERT_EQ(symlink((outside + "/victim.txt").c_str(), (out + "/x.ol").c_str()), 0);
  EXPECT_EQ(dvfOutputSaveIn(out.c_str(), (out + "/x.ol").c_str(), "new", 3), 0);
  EXPECT_EQ(ReadFile(outside + "/victim.txt"), "keep");
  struct stat st;
  ASSERT_EQ(lstat((out + "/x.ol").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ReadFile(out + "/x.ol"), "new");
}

TEST_F(OutputFileTest, TheFolderItselfMayBeALink) {
  const std::string linked = dir / "linked";
  ASSERT_EQ(symlink(out.c_str(), linked.c_str()), 0);
  EXPECT_EQ(dvfOutputSaveIn(linked.c_str(), (linked + "/x.ol").c_str(), "a", 1), 0);
  EXPECT_EQ(ReadFile(out + "/x.ol"), "a");
}

TEST_F(OutputFileTest, AnAbortedFileLeavesNothing) {
  std::ofstream(out + "/x.ol") << "old";
  dvfOutputFile* f = dvfOutputCreateIn(out.c_str(), (out + "/x.ol").c_str());
  ASSERT_NE(f, nullptr);
  std::fputs("half", f->stream);
  dvfOutputAbort(f);
  EXPECT_EQ(ReadFile(out + "/x.ol"), "old");
  EXPECT_EQ(Entries(out), "x.ol;");
}

TEST_F(OutputFileTest, WithoutAFolderOnlyTheNameIsChecked) {
  EXPECT_EQ(dvfOutputSaveIn(nullptr, (out + "/plain.hng").c_str(), "z", 1), 0);
  EXPECT_EQ(ReadFile(out + "/plain.hng"), "z");
  // Without a root nothing is made: a missing folder fails the write.
  EXPECT_EQ(dvfOutputSaveIn(nullptr, (out + "/missing/plain.hng").c_str(), "z", 1), -1);
  EXPECT_FALSE(Exists(out + "/missing"));
}

// A conversion takes back what it made and nothing else: not a file it
// replaced, not a file written while it was not noting, and not a file
// reached through a link swapped in on the way since.
TEST_F(OutputFileTest, NotedFilesAreTakenBackThroughTheFolder) {
  std::ofstream(out + "/old.ol") << "old";
  dvfFile* f = dvfFileCreate(nullptr);
  dvfFile* before = dvfOutputNoteWrites(f);
  EXPECT_EQ(dvfOutputSaveIn(out.c_str(), (out + "/new.ol").c_str(), "a", 1), 0);
  EXPECT_EQ(dvfOutputSaveIn(out.c_str(), (out + "/old.ol").c_str(), "b", 1), 0);
  EXPECT_EQ(dvfOutputSaveIn(out.c_str(), (out + "/sub/part.ol").c_str(), "c", 1), 0);
  EXPECT_EQ(dvfOutputSaveIn(nullptr, (out + "/own.ol").c_str(), "d", 1), 0);
  EXPECT_EQ(dvfOutputNoteWrites(before), f);
  EXPECT_EQ(dvfOutputSaveIn(out.c_str(), (out + "/later.ol").c_str(), "e", 1), 0);
  ASSERT_EQ(f->writtenCount, 3);

  // "sub" now leads outside, where a file of the same name stands.
  std::ofstream(outside + "/part.ol") << "theirs";
  ASSERT_EQ(rename((out + "/sub").c_str(), (dir / "moved").c_str()), 0);
  ASSERT_EQ(symlink(outside.c_str(), (out + "/sub").c_str()), 0);
  EXPECT_EQ(dvfOutputRemoveWritten(f), 2);
  EXPECT_EQ(f->writtenCount, 0);
  EXPECT_EQ(Entries(out), "later.ol;old.ol;sub;");
  EXPECT_EQ(ReadFile(out + "/old.ol"), "b");
  EXPECT_EQ(ReadFile(outside + "/part.ol"), "theirs");
  dvfFileFree(f);
}

// A child file writing its own output under a name its parent made takes the
// file over: the parent failing afterwards leaves it. What the parent made
// and wrote again itself is still the parent's; the child failing takes back
// only what it made.
TEST_F(OutputFileTest, AFailedConversionLeavesWhatAnotherWroteSince) {
  dvfFile* parent = dvfFileCreate(nullptr);
  dvfFile* child = dvfFileCreate(nullptr);
  dvfFile* before = dvfOutputNoteWrites(parent);
  EXPECT_EQ(dvfOutputSaveIn(out.c_str(), (out + "/shared.ol").c_str(), "p", 1), 0);
  EXPECT_EQ(dvfOutputSaveIn(out.c_str(), (out + "/mine.ol").c_str(), "p", 1), 0);
  EXPECT_EQ(dvfOutputSaveIn(out.c_str(), (out + "/mine.ol").c_str(), "P", 1), 0);

  EXPECT_EQ(dvfOutputNoteWrites(child), parent);
  EXPECT_EQ(dvfOutputSaveIn(out.c_str(), (out + "/shared.ol").c_str(), "c", 1), 0);
  EXPECT_EQ(dvfOutputSaveIn(out.c_str(), (out + "/part.ol").c_str(), "c", 1), 0);
  EXPECT_EQ(dvfOutputNoteWrites(parent), child);
  // The same name written many times over still tells the files apart.
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(dvfOutputNoteWrites(child), parent);
    EXPECT_EQ(dvfOutputSaveIn(out.c_str(), (out + "/shared.ol").c_str(), "c", 1), 0);
    EXPECT_EQ(dvfOutputNoteWrites(parent), child);
  }
  EXPECT_EQ(dvfOutputNoteWrites(before), parent);

  EXPECT_EQ(dvfOutputRemoveWritten(parent), 1);
  EXPECT_EQ(Entries(out), "part.ol;shared.ol;");
  EXPECT_EQ(ReadFile(out + "/shared.ol"), "c");
  EXPECT_EQ(dvfOutputRemoveWritten(child), 1);
  EXPECT_EQ(Entries(out), "shared.ol;");
  dvfFileFree(child);
  dvfFileFree(parent);
}

// Where the file system keeps inode generations, a file standing at a noted
// name with the noted device, inode and change time but another generation
// (the inode handed out again within one tick of the clock) is another file:
// it is not taken back.
TEST_F(OutputFileTest, AnotherGenerationOfTheInodeIsNotTakenBack) {
  dvfFile* f = dvfFileCreate(nullptr);
  dvfFile* before = dvfOutputNoteWrites(f);
  EXPECT_EQ(dvfOutputSaveIn(out.c_str(), (out + "/a.ol").c_str(), "a", 1), 0);
  EXPECT_EQ(dvfOutputSaveIn(out.c_str(), (out + "/b.ol").c_str(), "b", 1), 0);
  EXPECT_EQ(dvfOutputNoteWrites(before), f);
  ASSERT_EQ(f->writtenCount, 2);
  const bool kept = f->writtenFiles[0].hasGeneration;
  if (kept) f->writtenFiles[0].generation ^= 1;
  EXPECT_EQ(dvfOutputRemoveWritten(f), kept ? 1 : 2);
  EXPECT_EQ(Entries(out), kept ? "a.ol;" : "");
  dvfFileFree(f);
  if (!kept) GTEST_SKIP() << "the file system keeps no inode generations";
}

}  // namespace dvfoutfile_test
