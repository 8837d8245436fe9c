// Tests of path text, folders, walks, links and file operations.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "filetestutil.h"
#include "qor_common/files/osfilereason.h"
#include "qor_common/files/ospaths.h"
#include "qor_common/strings/oscharset.h"

using filetest::ReadFileBytes;
using filetest::U16;
using filetest::WriteFileText;

namespace {

std::u16string Str(const char16_t* s) { return std::u16string(s); }

// Runs tables of Windows and Unix paths through the text functions. Either separator counts, even
// mixed in one path, and the last one splits folder from name.
TEST(PathText, NamesFoldersAndExtensions) {
  char16_t out[kFilePathChars];
  struct {
    const char16_t* path;
    // The folder keeps its closing separator. A path without any separator, such as b.cgm, comes
    // back unchanged as its own folder, so callers can't take the result for a folder unchecked.
    const char16_t* name;
    const char16_t* folder;
  } split[] = {
      {u"C:\\a\\b.cgm", u"b.cgm", u"C:\\a\\"},
      {u"b.cgm", u"b.cgm", u"b.cgm"},
      {u"/home/u/x.svg", u"x.svg", u"/home/u/"},
      {u"C:\\mixed/dir\\n", u"n", u"C:\\mixed/dir\\"},
      {u"/trailing/", u"", u"/trailing/"},
  };
  for (const auto& c : split) {
    OS_FileNameFromPath(c.path, out);
    EXPECT_EQ(Str(out), c.name);
    std::u16string folder = c.path;
    // OS_FolderOfPath edits the text in place, so the string is widened to a full path buffer
    // first; the comparison then reads only up to the terminator.
    folder.resize(kFilePathChars);
    OS_FolderOfPath(folder.data());
    EXPECT_EQ(Str(folder.c_str()), c.folder);
  }

  // stripFound and extFound are kept apart because the two functions disagree on some paths. With
  // the last dot in a folder name, as in C:\x.y\file, stripping refuses, while the extension is
  // still reported as everything from that dot on.
  struct {
    const char16_t* path;
    bool stripFound;
    const char16_t* stripped;
    bool extFound;
    const char16_t* ext;
  } ext[] = {
      {u"C:\\x.y\\file", false, u"C:\\x.y\\file", true, u".y\\file"},
      {u"C:\\d\\file.cgm", true, u"C:\\d\\file", true, u".cgm"},
      {u".hidden", false, u".hidden", false, u""},  // the first unit is not tested
      {u"/a/b.tar.gz", true, u"/a/b.tar", true, u".gz"},
      // 34 units after the dot: found, but neither cut nor copied.
      {u"f.0123456789012345678901234567890123", true, u"f.0123456789012345678901234567890123",
       false, u""},
      // 33 after the dot: cut; the extension (32 at most) is not copied.
      {u"f.012345678901234567890123456789012", true, u"f", false, u""},
  };
  for (const auto& c : ext) {
    // Stripping works on a copy, since the same table path is read again for the extension.
    std::u16string p = c.path;
    EXPECT_EQ(OS_StripExtension(p.data()), c.stripFound);
    EXPECT_EQ(Str(p.c_str()), c.stripped);
    char16_t e[40];
    EXPECT_EQ(OS_GetExtension(c.path, e), c.extFound);
    EXPECT_EQ(Str(e), c.ext);
  }
}

// What a file is not, with the article the kind is said with.
TEST(FileReason, WhatAFileIsNotTakesTheArticleItIsSaidWith) {
  // The article follows the sound, not the letter: SVG and HNG are spelled out and start with a
  // vowel sound, so they take "an", while JPEG and 3D take "a".
  const std::pair<const char*, const char*> cases[] = {
      {"CGM", "not a CGM file"},   {"JPEG", "not a JPEG file"},  {"QorView drawing", "not a QorView drawing file"},
      {"OL shape or package", "not an OL shape or package file"}, {"SVG", "not an SVG file"},
      {"HNG", "not an HNG file"},  {"image", "not an image file"}, {"3D model", "not a 3D model file"},
  };
  for (const auto& [kind, says] : cases) EXPECT_EQ(OS_NotAFile(kind), says);
}

TEST(PathText, JoinPathPutsExactlyOneSeparatorBetween) {
  // size is the whole buffer in units, terminator included: with 8, "/tmp" and the separator take
  // 5, which leaves 2 for the name and 1 for the terminator, hence "/tmp/ab".
  struct {
    const char16_t* path;
    const char16_t* name;
    int32_t size;
    const char16_t* joined;
  } cases[] = {
      {u"C:\\a\\", u"\\b", 64, u"C:\\a\\b"},
      {u"C:\\a", u"b", 64, u"C:\\a\\b"},
      {u"C:\\a\\", u"b", 64, u"C:\\a\\b"},
      {u"/tmp/a", u"b", 64, u"/tmp/a/b"},
      {u"/tmp/a/", u"/b", 64, u"/tmp/a/b"},
      {u"/tmp", u"abcdef", 8, u"/tmp/ab"},  // cut to the buffer
  };
  for (const auto& c : cases) {
    std::u16string p = c.path;
    // Gives the in-place join room for 64 units, the largest size in the table.
    p.resize(64);
    OS_JoinPath(p.data(), c.name, c.size);
    EXPECT_EQ(Str(p.c_str()), c.joined);
  }
}

TEST(PathText, SetFileRecordNameReplacesTheLastComponentOnly) {
  FileRecord rec;
  // Folder and file share the name "data", so a replacement that searched for the text instead of
  // the last component would change the wrong one.
  OS_InitFileRecord(u"C:\\data\\data", &rec);
  EXPECT_EQ(Str(rec.name), u"data");
  ASSERT_EQ(OS_SetFileRecordName(&rec, u"x"), 0);
  EXPECT_EQ(Str(rec.path), u"C:\\data\\x");
  EXPECT_EQ(Str(rec.name), u"x");

  // A folder record (no name) gets a separator of its own style and the name.
  OS_InitFileRecord(u"/srv/docs/", &rec);
  EXPECT_EQ(Str(rec.name), u"");
  OS_InitFileRecord(u"C:\\docs", &rec);
  // Emptying the name by hand turns the record into a folder record whose path has no closing
  // separator, so the call has to add a backslash itself.
  rec.name[0] = 0;
  ASSERT_EQ(OS_SetFileRecordName(&rec, u"y.cgm"), 0);
  EXPECT_EQ(Str(rec.path), u"C:\\docs\\y.cgm");
  EXPECT_EQ(OS_SetFileRecordName(nullptr, u"y"), kErrBadArg);

  // A path that does not fit is never cut into the name of another file.
  const std::u16string longPath = u"/tmp/" + std::u16string(600, u'n');
  FileRecord* none = nullptr;
  // The path has 605 units. The refusal must also leave the caller's pointer null, so that there
  // is no half-made record to dispose.
  EXPECT_EQ(OS_NewFileRecord(&none, longPath.c_str()), kErrBadArg);
  EXPECT_EQ(none, nullptr);
  // The initialiser's outcome shows in the record: the path is left empty, and the open for
  // writing then fails instead of creating a file under a shortened name.
  OS_InitFileRecord(longPath.c_str(), &rec);
  EXPECT_EQ(Str(rec.path), u"");
  EXPECT_EQ(OS_OpenFile(&rec, kFileOpenWrite, true), kErrBadArg);
  OS_InitFileRecord(u"/tmp/x", &rec);
  // Skipping the 5 units of "/tmp/" leaves a bare name of 600 units. The record must keep its old
  // path when the new name is refused.
  EXPECT_EQ(OS_SetFileRecordName(&rec, longPath.c_str() + 5), kErrBadArg);
  EXPECT_EQ(Str(rec.path), u"/tmp/x");

  // Starts as a non-empty text, so the check below proves that the failing call cleared the
  // output.
  char16_t out[kFileNameChars] = {u'z'};
  EXPECT_EQ(OS_GetFileName(out, nullptr), kErrBadArg);
  EXPECT_EQ(out[0], 0);
}

class PathsOnDisk : public filetest::TempDirTest {};

TEST_F(PathsOnDisk, CreateFolderPathMakesTheChainWithoutMovingTheCurrentFolder) {
  // The current folder is shared by the whole process, so it is compared before and after the
  // chains are made.
  char before[PATH_MAX];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  ASSERT_EQ(mkdir(Path("p").c_str(), 0777), 0);
  EXPECT_EQ(OS_CreateFolderPath(U16(Path("p/q/r")).c_str()), 0);
  EXPECT_TRUE(OS_FolderExists(U16(Path("p/q/r")).c_str()));
  EXPECT_EQ(OS_CreateFolderPath(U16(Path("p\\s\\t\\")).c_str()), 0);  // either separator
  EXPECT_TRUE(OS_FolderExists(U16(Path("p/s/t")).c_str()));
  char after[PATH_MAX];
  ASSERT_NE(getcwd(after, sizeof after), nullptr);
  EXPECT_STREQ(before, after);

  WriteFileText(Path("file"), "x");
  // The last entry leads through "file", a regular file written just above, so no folder can be
  // made below it.
  const std::u16string refused[] = {u"", u"/ab", U16(Path("p:q")), u"relative/dir",
                                    U16(Path("file/sub"))};
  for (const std::u16string& p : refused) EXPECT_EQ(OS_CreateFolderPath(p.c_str()), kErrBadArg);
  EXPECT_EQ(OS_CreateFolderPath(nullptr), kErrBadArg);
  EXPECT_FALSE(OS_FolderExists(U16(Path("file")).c_str()));
  EXPECT_FALSE(OS_FolderExists(u""));
}

// What a walk reported, as folder and name pairs in order of arrival. The default stopAfter is too
// large to be reached, so such a walk runs to its end.
struct Visit {
  std::vector<std::pair<std::u16string, std::u16string>> files;
  size_t stopAfter = SIZE_MAX;
};

// Returning false ends the walk, and OS_WalkFolder then returns false as well; with stopAfter 1
// that happens on the first file.
bool Collect(const char16_t* folder, const char16_t* name, void* user) {
  auto* v = static_cast<Visit*>(user);
  v->files.emplace_back(folder, name);
  return v->files.size() < v->stopAfter;
}

TEST_F(PathsOnDisk, WalkEndsOnLinkLoopsAndFollowsFileLinks) {
  // top/a.txt, top/sub/b.txt, top/sub/up -> top, top/self -> top,
  // top/link.txt -> other/c.txt, top/dangling -> nowhere
  ASSERT_EQ(OS_CreateFolderPath(U16(Path("top/sub")).c_str()), 0);
  ASSERT_EQ(OS_CreateFolderPath(U16(Path("other")).c_str()), 0);
  WriteFileText(Path("top/a.txt"), "a");
  WriteFileText(Path("top/sub/b.txt"), "b");
  WriteFileText(Path("other/c.txt"), "c");
  ASSERT_EQ(symlink(Path("top").c_str(), Path("top/sub/up").c_str()), 0);
  // A relative link is read from the folder that holds it, so "../top" inside top leads back to
  // top itself.
  ASSERT_EQ(symlink("../top", Path("top/self").c_str()), 0);
  ASSERT_EQ(symlink(Path("other/c.txt").c_str(), Path("top/link.txt").c_str()), 0);
  ASSERT_EQ(symlink(Path("nowhere").c_str(), Path("top/dangling").c_str()), 0);

  char real[PATH_MAX];
  // A linked file is reported under its target's real folder, and the temporary folder may itself
  // lie behind a link, so the expected text has to be resolved too.
  ASSERT_NE(realpath(Path("other").c_str(), real), nullptr);
  const std::u16string top = U16(Path("top/"));
  Visit all;
  EXPECT_TRUE(OS_WalkFolder(U16(Path("top")).c_str(), Collect, &all, true));
  // The order is part of the check: the files of a folder by name, then its subfolders. link.txt
  // keeps its place in that order but is reported as c.txt, the dangling link appears under its
  // own name, and the two looping links add nothing.
  const std::vector<std::pair<std::u16string, std::u16string>> want = {
      {top, u"a.txt"},
      {top, u"dangling"},
      {U16(real) + u"/", u"c.txt"},
      {top + u"sub/", u"b.txt"},
  };
  EXPECT_EQ(all.files, want);

  Visit flat;
  EXPECT_TRUE(OS_WalkFolder(U16(Path("top")).c_str(), Collect, &flat, false));
  // Without subfolders b.txt drops out, which leaves a.txt, dangling and the linked c.txt.
  EXPECT_EQ(flat.files.size(), 3u);

  Visit stopped;
  stopped.stopAfter = 1;
  EXPECT_FALSE(OS_WalkFolder(U16(Path("top")).c_str(), Collect, &stopped, true));
  EXPECT_EQ(stopped.files.size(), 1u);
  // A missing folder also gives false, so the result alone does not tell it from a walk the
  // callback stopped.
  EXPECT_FALSE(OS_WalkFolder(U16(Path("missing")).c_str(), Collect, &stopped, true));

  char16_t target[kFilePathChars];
  EXPECT_EQ(OS_ResolveShortcut(target, U16(Path("top/link.txt")).c_str()), 0);
  EXPECT_EQ(Str(target), U16(real) + u"/c.txt");
  // The target buffer may be null when only the status matters. A dangling link and a file that is
  // no link get the same error.
  EXPECT_EQ(OS_ResolveShortcut(nullptr, U16(Path("top/dangling")).c_str()), kErrBadArg);
  EXPECT_EQ(OS_ResolveShortcut(nullptr, U16(Path("top/a.txt")).c_str()), kErrBadArg);
}

TEST_F(PathsOnDisk, CopyOntoTheSameFileInAnySpellingChangesNothing) {
  WriteFileText(Path("src.bin"), "precious");
  ASSERT_EQ(mkdir(Path("d").c_str(), 0777), 0);
  ASSERT_EQ(symlink(Path("src.bin").c_str(), Path("soft").c_str()), 0);
  // A hard link has a path of its own even after links are resolved, so comparing real paths would
  // not find that it is the same file.
  ASSERT_EQ(link(Path("src.bin").c_str(), Path("hard").c_str()), 0);
  FileRecord* src = Record("src.bin");
  for (const char* spelling : {"src.bin", "./src.bin", "d/../src.bin", "soft", "hard"}) {
    SCOPED_TRACE(spelling);
    FileRecord* dst = Record(spelling);
    EXPECT_EQ(OS_CopyFile(src, dst), kErrSameFile);
    EXPECT_TRUE(OS_SameFile(src, dst));
    // All 8 bytes of "precious" must survive; opening the target for writing before the comparison
    // would have emptied the source.
    EXPECT_EQ(ReadFileBytes(Path("src.bin")).size(), 8u);
  }

  FileRecord* copy = Record("copy.bin");
  // The old content is longer than the source, so a copy that did not truncate would leave a tail
  // behind and fail the comparison.
  WriteFileText(Path("copy.bin"), "a much longer old content");
  EXPECT_FALSE(OS_SameFile(src, copy));
  ASSERT_EQ(OS_CopyFile(src, copy), 0);
  EXPECT_EQ(ReadFileBytes(Path("copy.bin")), ReadFileBytes(Path("src.bin")));

  FileRecord* missing = Record("missing");
  // A missing source, a null target and a target in a missing folder all give the same access
  // error.
  EXPECT_EQ(OS_CopyFile(missing, copy), kErrOpenAccess);
  EXPECT_EQ(OS_CopyFile(src, nullptr), kErrOpenAccess);
  EXPECT_EQ(OS_CopyFile(src, Record("no/such/folder/x")), kErrOpenAccess);
}

TEST_F(PathsOnDisk, RenameDeleteAndInformation) {
  WriteFileText(Path("a.txt"), "abc");
  WriteFileText(Path("taken.txt"), "keep");
  FileRecord* rec = Record("a.txt");

  // An existing target is never replaced.
  EXPECT_EQ(OS_RenameFile(rec, U16(Path("taken.txt")).c_str()), kErrBadArg);
  // "keep" has 4 bytes and the source 3, so the size shows which content is there.
  EXPECT_EQ(ReadFileBytes(Path("taken.txt")).size(), 4u);

  ASSERT_EQ(OS_RenameFile(rec, U16(Path("b.txt")).c_str()), 0);
  // The rename also updates the record, and the steps below rely on it naming b.txt.
  EXPECT_EQ(Str(rec->name), u"b.txt");
  EXPECT_TRUE(OS_FileExists(rec));
  EXPECT_EQ(access(Path("a.txt").c_str(), F_OK), -1);

  int32_t size = -1;
  ASSERT_EQ(OS_GetFileSizeOf(rec, &size), 0);
  EXPECT_EQ(size, 3);
  FileInfo info;
  ASSERT_TRUE(OS_GetFileInfo(rec, &info));
  EXPECT_EQ(info.flags, 0u);
  EXPECT_EQ(info.size, 3u);
  EXPECT_GE(info.modified.year, 2020);
  EXPECT_GE(info.created.year, 2020);

  ASSERT_EQ(chmod(Path("b.txt").c_str(), 0444), 0);
  WriteFileText(Path(".hid"), "");
  FileInfo other;
  if (geteuid() != 0) {  // root may write anything
    ASSERT_TRUE(OS_GetFileInfo(rec, &other));
    EXPECT_EQ(other.flags, kFileInfoReadOnly);
  }
  // The leading dot alone makes a file hidden; its mode plays no part here.
  ASSERT_TRUE(OS_GetFileInfo(Record(".hid"), &other));
  EXPECT_EQ(other.flags, kFileInfoHidden);
  // An empty name gives the temporary folder's own path with a closing slash: information is
  // available for a folder, but a file size is not.
  ASSERT_TRUE(OS_GetFileInfo(Record(""), &other));
  EXPECT_EQ(other.flags, kFileInfoFolder);
  EXPECT_EQ(OS_GetFileSizeOf(Record(""), &size), kErrOpenAccess);

  EXPECT_EQ(OS_DeleteFile(rec), 0);
  // other still holds the folder flag from above, so the zero below proves that a failing call
  // clears the record.
  EXPECT_FALSE(OS_GetFileInfo(rec, &other));
  EXPECT_EQ(other.flags, 0u);
  // Deleting again reports an error instead of passing silently, and renaming the vanished file
  // fails too.
  EXPECT_EQ(OS_DeleteFile(rec), kErrExists);
  EXPECT_EQ(OS_RenameFile(rec, U16(Path("c.txt")).c_str()), kErrBadArg);
}

// A new file made beside a target keeps the target's permissions, reaches
// the disk and replaces the target in one step; a second one never takes
// the first one's name.
TEST_F(PathsOnDisk, TemporaryFileBesideATargetReplacesIt) {
  WriteFileText(Path("doc.qor"), "old");
  ASSERT_EQ(chmod(Path("doc.qor").c_str(), 0640), 0);
  const std::u16string target = U16(Path("doc.qor"));
  FileRecord temp{}, other{};
  // Starts at -1 so that the 0 below shows the call wrote it on success. The argument may be left
  // out, as the second call does.
  int err = -1;
  ASSERT_EQ(OS_CreateTempFileBeside(&temp, target.c_str(), &err), 0);
  EXPECT_EQ(err, 0);
  ASSERT_EQ(OS_CreateTempFileBeside(&other, target.c_str()), 0);
  EXPECT_NE(Str(temp.path), Str(other.path));
  // The temporary name is the target's with a dot before it, then another dot and a part that
  // differs from file to file.
  EXPECT_EQ(Str(temp.name).rfind(u".doc.qor.", 0), 0u);
  struct stat st;
  ASSERT_EQ(stat(OS_PathToUtf8(temp.path).c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions, which must equal the 0640 set on
  // the target.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(OS_WriteBytes(&temp, "new!", 4), 0);
  // The order matters: the bytes are synced and the file closed before it takes the target's name,
  // so the name does not pass to unfinished content.
  ASSERT_EQ(OS_SyncFile(&temp, &err), 0);
  EXPECT_EQ(ReadFileBytes(Path("doc.qor")).size(), 3u);  // untouched until the replace
  ASSERT_EQ(OS_CloseFile(&temp), 0);
  ASSERT_EQ(OS_ReplaceFile(&temp, target.c_str(), &err), 0);
  // After the replace the record names the target, no longer the temporary file.
  EXPECT_EQ(Str(temp.path), target);
  EXPECT_EQ(ReadFileBytes(Path("doc.qor")).size(), 4u);
  // These records live on the stack and are not on the fixture's list, so the unused second file
  // is closed and deleted here.
  OS_CloseFile(&other);
  EXPECT_EQ(OS_DeleteFile(&other), 0);

  // A folder that does not exist: nothing is made, and the reason is told.
  EXPECT_EQ(OS_CreateTempFileBeside(&temp, U16(Path("none/doc.qor")).c_str(), &err), kErrOpenTooMany);
  EXPECT_EQ(err, ENOENT);
  // The record has no open file after the failed creation, so there is nothing to sync.
  EXPECT_EQ(OS_SyncFile(&temp), kErrBadArg);
}

TEST_F(PathsOnDisk, RenameAcrossFileSystemsCopiesAndDeletes) {
  struct stat here, shm;
  // Equal device numbers mean one file system, where a plain rename would do and the copying path
  // would not be tried.
  if (stat(dir_.c_str(), &here) != 0 || stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  // The process id keeps test programs running at the same time from using the same name in the
  // shared folder.
  std::string target = "/dev/shm/qorfiles-move-" + std::to_string(getpid());
  WriteFileText(Path("m.txt"), "moved");
  FileRecord* rec = Record("m.txt");
  EXPECT_EQ(OS_RenameFile(rec, U16(target).c_str()), 0);
  EXPECT_EQ(ReadFileBytes(target).size(), 5u);
  EXPECT_EQ(access(Path("m.txt").c_str(), F_OK), -1);
  // The record must follow the file to its new place just as it does after a plain rename.
  EXPECT_EQ(Str(rec->path), U16(target));
  // The target lies outside the fixture's folder, so its clean-up would not remove it.
  unlink(target.c_str());
}

TEST(ProgramPath, NamesThisExecutableAndItsFolder) {
  char16_t path[kFilePathChars];
  char16_t folder[kFilePathChars];
  ASSERT_EQ(OS_GetProgramPath(path), 0);
  ASSERT_EQ(OS_GetProgramFolder(folder), 0);
  char self[PATH_MAX];
  // The link to the running executable gives an independent answer to compare the program path
  // with.
  ASSERT_NE(realpath("/proc/self/exe", self), nullptr);
  EXPECT_EQ(Str(path), U16(self));
  std::u16string f = folder;
  // The closing slash makes the prefix check below exact: without it, a folder whose name merely
  // starts the same way would also match.
  EXPECT_EQ(f.back(), u'/');
  EXPECT_EQ(Str(path).rfind(f, 0), 0u);
}

}  // namespace
