// File names and paths against an injected current directory, folders from
// the environment, files, and the text utilities.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "testsupport/tstemp.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgfilename.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/tests/dpgcapture.h"

namespace filename_test {

// Takes a new text from a dpg routine and frees it.
std::string Take(char* text) {
  // A null result becomes the text "<null>", so the checks can tell it from an empty string;
  // free() accepts the null as well.
  std::string s = text ? text : "<null>";
  free(text);
  return s;
}

// Swaps the injected current directory for the length of a scope. The old value is copied into
// saved_ before the constructor body replaces it, and the destructor puts that copy back even when
// an ASSERT leaves the test early.
class CurrentDir {
 public:
  explicit CurrentDir(const char* dir) : saved_(dpgCurrentDir()) { dpgSetCurrentDir(dir); }
  ~CurrentDir() { dpgSetCurrentDir(saved_.c_str()); }

 private:
  std::string saved_;
};

// The directory and HOME are fixed first, since relative and ~ names are resolved against them.
// For example "a/./b/../c.txt" is hung under c:/work, loses ".", and b cancels against "..",
// leaving c:/work/a/c.txt. A drive, a ~ or a double slash in the middle restarts the name:
// "c:/a/d:/b" gives d:/b and "c:/a//b" gives c:/b. Surplus ".." stops at the root.
TEST(DpgFileName, CorrectTable) {
  CurrentDir cwd("c:/work");
  TS_ScopedEnv home("HOME", "/home/u/");
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a/./b/../c.txt", "c:/work/a/c.txt"},
      {"/x", "c:/x"},
      {"\\\\server\\share\\f", "//server/share/f"},
      {"//server/share", "//server/share"},
      {"c:/..", "c:/"},
      {"c:/../x", "c:/x"},
      {"c:/a/d:/b", "d:/b"},
      {"c:/a//b", "c:/b"},
      {"a//b", "c:/b"},
      {"x///y/z", "//y/z"},
      {"", "c:/work"},
      {".", "c:/work"},
      {"..", "c:/"},
      {"sub/", "c:/work/sub"},
      {"sub/.", "c:/work/sub"},
      {"c:/", "c:/"},
      {"d:rel/f", "d:/rel/f"},
      {"c:rel", "c:/work/rel"},
      {"~/docs", "/home/u/docs"},
      {"~other/docs", "/home/other/docs"},
      {"a/~/b", "/home/u/b"},
      {"a/b/c/../../d", "c:/work/a/d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.out, Take(dpgFileNameCorrect(c.in)));
  }
}

// With a current directory that has no drive, the results have none either. From /home/u/w,
// "../../x" drops w and u and gives /home/x, while "/.." cannot climb above "/".
TEST(DpgFileName, CorrectOnPosixFolders) {
  CurrentDir cwd("/home/u/w");
  EXPECT_EQ("/home/u/w/a", Take(dpgFileNameCorrect("a")));
  EXPECT_EQ("/etc", Take(dpgFileNameCorrect("/etc/")));
  EXPECT_EQ("/", Take(dpgFileNameCorrect("/..")));
  EXPECT_EQ("/home/x", Take(dpgFileNameCorrect("../../x")));
}

TEST(DpgFileName, PiecesOfNames) {
  // An empty or null extension adds no dot, a folder that already ends in a slash gets no second
  // one, and an absolute name discards the folder given with it.
  EXPECT_EQ("dir/name", Take(dpgFileNameJoin("dir", "name", "")));
  EXPECT_EQ("dir/name.ext", Take(dpgFileNameJoin("dir/", "name", "ext")));
  EXPECT_EQ("/abs/name", Take(dpgFileNameJoin("dir", "/abs/name", nullptr)));
  EXPECT_EQ("name.e", Take(dpgFileNameJoin("", "name", "e")));
  // A flag of 1 inserts the olfiles folder, 0 leaves it out.
  EXPECT_EQ("out/olfiles/sub/x.ol", Take(dpgFileNameOl("out", 1, "sub/", "x", "ol")));
  EXPECT_EQ("out/sub/x.ol", Take(dpgFileNameOl("out/", 0, "sub/", "x", "ol")));
  // The number changes more than the extension: 4 keeps the subfolder s/ and ends in vdl, while 1
  // drops the subfolder and ends in vdi.
  EXPECT_EQ("out/vdifiles/s/x.vdl", Take(dpgFileNameVdi("out", 4, "s/", "x")));
  EXPECT_EQ("out/vdifiles/x.vdi", Take(dpgFileNameVdi("out", 1, "s/", "x")));
  EXPECT_EQ("b/texture/t.png", Take(dpgFileNameTexture("b", 1, nullptr, "t", "png")));
  EXPECT_EQ("b/corvale/t.gbf", Take(dpgFileNameCorvale("b", 2, "", "t", "gbf")));

  EXPECT_STREQ("f.txt", dpgFileNameStripDirectory("c:\\a/b\\f.txt"));
  EXPECT_STREQ("f", dpgFileNameStripDirectory("c:f"));
  char *dir, *base, *ext;
  // Only the last dot of the last component starts the extension, so the dot in the folder a.b is
  // ignored and name.tar stays whole. The folder piece keeps its closing slash, and the extension
  // comes without its dot.
  dpgFileNameSplit("c:/a.b/name.tar.gz", &dir, &base, &ext);
  EXPECT_EQ("c:/a.b/", Take(dir));
  EXPECT_EQ("name.tar", Take(base));
  EXPECT_EQ("gz", Take(ext));
  // Pieces that are absent come back as empty strings, not null; all three are still freed by the
  // caller.
  dpgFileNameSplit("plain", &dir, &base, &ext);
  EXPECT_EQ("", Take(dir));
  EXPECT_EQ("plain", Take(base));
  EXPECT_EQ("", Take(ext));
  // An array rather than a literal, because the two converters change the text in place.
  char text[] = "a\\b/c";
  dpgFileNameToSlash(text);
  EXPECT_STREQ("a/b/c", text);
  dpgFileNameToBackslash(text);
  EXPECT_STREQ("a\\b\\c", text);

  DpgCapture cap;
  // The true flag limits the base to 8 characters, number included: "_12" takes 3, so 5 remain for
  // "veryl". A number of -1 adds nothing, which leaves all 8 for the name. For 123456789 the
  // digits alone exceed 8, so the result is null and error 1028 is recorded.
  EXPECT_EQ("veryl_12", Take(dpgFileNameCreateBase("verylongname", 12, true)));
  EXPECT_EQ("verylong", Take(dpgFileNameCreateBase("verylongname", -1, true)));
  EXPECT_EQ("verylongname_12", Take(dpgFileNameCreateBase("verylongname", 12, false)));
  EXPECT_EQ("<null>", Take(dpgFileNameCreateBase("x", 123456789, true)));
  EXPECT_EQ(1028, dpgMessages.lastError);
}

TEST(DpgFileName, SourceAndRepositoryNames) {
  char *name, *rp, *ws, *part, *form;
  // A null pointer may be passed for a piece the caller does not want, here the replacement
  // extension. A piece that is asked for but absent from the name, here the form, is set to null.
  dpgSourceNameSplit("part.prt:WkSp:ws1:Part:p", &name, nullptr, &ws, &part, &form);
  EXPECT_EQ("part.prt", Take(name));
  EXPECT_EQ("ws1", Take(ws));
  EXPECT_EQ("p", Take(part));
  EXPECT_EQ("<null>", Take(form));
  // Null pieces are left out together with their marker, so the composed name splits back into the
  // same pieces, with the part null again.
  std::string composed = Take(dpgSourceNameCompose("a.asm", "ol", "w", nullptr, "f"));
  EXPECT_EQ("a.asm:RpExt:ol:WkSp:w:Form:f", composed);
  dpgSourceNameSplit(composed.c_str(), &name, &rp, &ws, &part, &form);
  EXPECT_EQ("a.asm", Take(name));
  EXPECT_EQ("ol", Take(rp));
  EXPECT_EQ("w", Take(ws));
  EXPECT_EQ("<null>", Take(part));
  EXPECT_EQ("f", Take(form));
  // Without asking for the replacement extension the name still ends at
  // the first other marker.
  dpgSourceNameSplit("x:RpExt:e:Part:q", &name, nullptr, nullptr, &part, nullptr);
  EXPECT_EQ("x:RpExt:e", Take(name));
  EXPECT_EQ("q", Take(part));

  char *db, *prj, *ver, *dsc;
  // The result is 0 without any marker, -1 when only some of the four are present and 1 when all
  // are. The pieces are read and freed only after the 1; the ASSERT stops the test before that if
  // the split fails.
  EXPECT_EQ(0, dpgRepositoryNameSplit("plain", &name, &db, &prj, &ver, &dsc));
  EXPECT_EQ(-1, dpgRepositoryNameSplit("n:RepDB:d", &name, &db, &prj, &ver, &dsc));
  ASSERT_EQ(1, dpgRepositoryNameSplit("n:RepDB:d:RepPrj:p:RepVer:3:RepDsc:text", &name, &db, &prj,
                                      &ver, &dsc));
  EXPECT_EQ("n", Take(name));
  EXPECT_EQ("d", Take(db));
  EXPECT_EQ("p", Take(prj));
  EXPECT_EQ("3", Take(ver));
  EXPECT_EQ("text", Take(dsc));
}

// A failed ASSERT here returns from Touch only, and the calling test carries on. The mode is set
// with chmod because the permissions fopen gives a new file are cut down by the umask.
void Touch(const std::string& path, const char* data = "x", mode_t mode = 0644) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, f);
  fputs(data, f);
  fclose(f);
  chmod(path.c_str(), mode);
}

TEST(DpgFileName, FindAlongPathAndLists) {
  TS_TempDir tmp("dpgfind");
  std::string a = tmp / "a", b = tmp / "b";
  mkdir(a.c_str(), 0700);
  mkdir(b.c_str(), 0700);
  // These two have mode 0644 and are still found as programs, by their extension. A name without
  // such an extension needs execute permission: run (0755) is found below, data.TXT (0644) is not.
  Touch(b + "/tool.exe");
  Touch(b + "/tool.bat");
  Touch(a + "/run", "#!/bin/sh\n", 0755);
  Touch(a + "/data.TXT");
  TS_ScopedEnv path("PATH", (a + ":" + b).c_str());
  // The first program extension found anywhere on the way wins.
  EXPECT_EQ(b + "/tool.exe", Take(dpgFileFindProgram("tool")));
  Touch(a + "/tool.com");
  EXPECT_EQ(a + "/tool.com", Take(dpgFileFindProgram("tool")));
  EXPECT_EQ(b + "/tool.bat", Take(dpgFileFindProgram("tool.bat")));
  EXPECT_EQ(a + "/run", Take(dpgFileFindProgram("run")));
  EXPECT_EQ("<null>", Take(dpgFileFindProgram("data.TXT")));
  // A name that carries a folder is not searched for along PATH: b has no run, and the one in a is
  // not offered instead.
  EXPECT_EQ("<null>", Take(dpgFileFindProgram((b + "/run").c_str())));

  EXPECT_EQ(a + "/data.TXT", Take(dpgFileFind("data", "TXT", 4, nullptr)));
  // The list is split at semicolons, and the slash that ends its second folder is not doubled in
  // the result. The extension .txt is not added again, since the name already ends in it apart
  // from case.
  EXPECT_EQ(a + "/data.TXT", Take(dpgFileFind("data.TXT", ".txt", 2, (b + ";" + a + "/").c_str())));
  EXPECT_EQ("<null>", Take(dpgFileFind("data", "txt", 2, b.c_str())));
  CurrentDir cwd(a.c_str());
  EXPECT_EQ(a + "/data.TXT", Take(dpgFileFind("data.TXT", nullptr, 1, nullptr)));
}

TEST(DpgFileName, CreatePathTempNamesAndFiles) {
  DpgCapture cap;
  TS_TempDir tmp("dpgfiles");
  std::string deep = tmp / "x/y/z/";
  // The result is the number of folders made. The closing slash makes z a folder too, hence 3, and
  // a second call finds nothing left to do.
  EXPECT_EQ(3, dpgFileNameCreatePath(deep.c_str(), false));
  EXPECT_EQ(0, dpgFileNameCreatePath(deep.c_str(), false));
  EXPECT_TRUE(dpgFileExists((tmp / "x/y/z").c_str()));
  // Without a closing slash the last component is taken as a file name: only w is made, and "file"
  // itself is not.
  EXPECT_EQ(1, dpgFileNameCreatePath((tmp / "x/w/file").c_str(), false));
  EXPECT_FALSE(dpgFileExists((tmp / "x/w/file").c_str()));
  Touch(tmp / "blocker");
  // A plain file stands where a folder is needed, so the path cannot be made and error 1009 is
  // recorded.
  EXPECT_EQ(-1, dpgFileNameCreatePath((tmp / "blocker/sub/f").c_str(), false));
  EXPECT_EQ(1009, dpgMessages.lastError);

  std::string base = tmp / "job.tmp";
  // The extension is replaced by the lowest number whose file does not exist yet. Once job.0 and
  // job.1 are there, the answer is job.2.
  EXPECT_EQ(tmp / "job.0", Take(dpgFileNameCreateTemp(base.c_str())));
  Touch(tmp / "job.0");
  Touch(tmp / "job.1");
  EXPECT_EQ(tmp / "job.2", Take(dpgFileNameCreateTemp(base.c_str())));

  Touch(tmp / "crlf", "x\r\ny\r\r\n\x1a");
  size_t size = 0;
  // Mode 2 turns each \r\n into \n and drops the final \x1a. Of the two \r before the second \n
  // only the nearer one goes, which leaves x, \n, y, \r, \n: 5 bytes, and size reports that
  // converted length. Mode 0 returns the bytes untouched.
  EXPECT_EQ("x\ny\r\n", Take(dpgFileReadAll((tmp / "crlf").c_str(), 2, &size)));
  EXPECT_EQ(5u, size);
  EXPECT_EQ("x\r\ny\r\r\n\x1a", Take(dpgFileReadAll((tmp / "crlf").c_str(), 0)));
  Touch(tmp / "empty", "");
  // An empty file gives null in mode 1 but an empty text in mode 0, where null is left to mean
  // that the file could not be read.
  EXPECT_EQ("<null>", Take(dpgFileReadAll((tmp / "empty").c_str(), 1)));
  EXPECT_EQ("", Take(dpgFileReadAll((tmp / "empty").c_str(), 0)));
  EXPECT_EQ("<null>", Take(dpgFileReadAll((tmp / "missing").c_str(), 0)));

  std::string big(10000, 'q');
  Touch(tmp / "big", big.c_str());
  EXPECT_EQ(0, dpgFileCopy((tmp / "big").c_str(), (tmp / "copy").c_str()));
  EXPECT_EQ(big, Take(dpgFileReadAll((tmp / "copy").c_str(), 0)));
  // The error number tells which side failed: 1023 for the source, 1024 for the target.
  EXPECT_EQ(-1, dpgFileCopy((tmp / "missing").c_str(), (tmp / "c2").c_str()));
  EXPECT_EQ(1023, dpgMessages.lastError);
  EXPECT_EQ(-1, dpgFileCopy((tmp / "big").c_str(), (tmp / "no/dir/c2").c_str()));
  EXPECT_EQ(1024, dpgMessages.lastError);
  Touch(tmp / "small", "new");
  // The second file replaces the first. The old content was 10000 bytes long, so reading back just
  // "new" also shows that no tail of it survives.
  EXPECT_EQ(0, dpgFileUpdate((tmp / "copy").c_str(), (tmp / "small").c_str()));
  EXPECT_EQ("new", Take(dpgFileReadAll((tmp / "copy").c_str(), 0)));
}

TEST(DpgFileName, FoldersFromTheEnvironment) {
  CurrentDir cwd("/w");
  // The program name becomes part of the variable looked up first, HNVIEW_HN2QOR_HOME; HNVIEW_HOME
  // is used when that one is unset. The cache is cleared after each change of the environment so
  // that the folders are worked out again from the new values.
  dpgSetProgramName("HN2QOR");
  {
    TS_ScopedEnv own("HNVIEW_HN2QOR_HOME", "/opt/hn/./x/..");
    TS_ScopedEnv generic("HNVIEW_HOME", "/other");
    dpgFolderCacheClear();
    EXPECT_EQ("/opt/hn", Take(dpgRootDir()));
  }
  {
    TS_ScopedEnv own("HNVIEW_HN2QOR_HOME", nullptr);
    TS_ScopedEnv generic("HNVIEW_HOME", "rel");
    dpgFolderCacheClear();
    EXPECT_EQ("/w/rel", Take(dpgRootDir()));
    // Hides the value set by generic. Destruction runs in reverse order, so the original value of
    // the variable is the last one put back.
    TS_ScopedEnv none("HNVIEW_HOME", nullptr);
    dpgFolderCacheClear();
    EXPECT_EQ("<null>", Take(dpgRootDir()));
  }
  {
    // An empty TEMP counts as unset, and TMP is used in its place.
    TS_ScopedEnv temp("TEMP", "");
    TS_ScopedEnv tmpv("TMP", "c:\\t");
    dpgFolderCacheClear();
    EXPECT_EQ("c:/t", Take(dpgTempDir()));
  }
  // Cleared once more after the scoped variables are gone, so no later test is handed a folder
  // from this one. The program name is freed by hand because no DpgCapture is here to do it.
  dpgFolderCacheClear();
  free(dpgMessages.programName);
  dpgMessages.programName = nullptr;

  char buf[DPG_NAME_MAX + 1];
  {
    TS_ScopedEnv home("HOME", nullptr);
    dpgHomeDir(buf);
    EXPECT_STREQ("/w", buf);
  }
  // A letter gives the root of that drive in lower case; 0 stands for the current directory.
  dpgGetDriveDir('Q', buf);
  EXPECT_STREQ("q:/", buf);
  dpgGetDriveDir(0, buf);
  EXPECT_STREQ("/w", buf);
}

// dpg keeps its own current directory beside that of the process, and dpgChangeDir moves both.
// Both are therefore saved first and put back separately at the end, while tmp still exists.
TEST(DpgFileName, ChangeDirMovesBothDirectories) {
  DpgCapture cap;
  TS_TempDir tmp("dpgcd");
  std::string before = dpgCurrentDir();
  char process[4096];
  ASSERT_NE(nullptr, getcwd(process, sizeof process));
  // Three results: 0 for null, with nothing to do, -1 with a warning when the folder cannot be
  // entered, 1 after a move.
  EXPECT_EQ(0, dpgChangeDir(nullptr));
  EXPECT_EQ(-1, dpgChangeDir((tmp / "missing").c_str()));
  EXPECT_EQ(1, cap.Console().find("Warning: Failed to change to directory [") != std::string::npos);
  ASSERT_EQ(1, dpgChangeDir(tmp.c_str()));
  EXPECT_EQ(tmp.path(), dpgCurrentDir());
  char now[4096];
  ASSERT_NE(nullptr, getcwd(now, sizeof now));
  EXPECT_EQ(tmp.path(), now);
  ASSERT_EQ(0, chdir(process));
  dpgSetCurrentDir(before.c_str());
}

TEST(DpgText, ComparisonsAndCase) {
  const char* s = "abc";
  EXPECT_EQ(0, dpgStringCompare(s, s));
  EXPECT_EQ(0, dpgStringCompare(nullptr, nullptr));
  // A null beside a text gives 1 whichever side it is on, so that result says "different" and
  // nothing about order.
  EXPECT_EQ(1, dpgStringCompare(nullptr, "a"));
  EXPECT_EQ(1, dpgStringCompare("a", nullptr));
  EXPECT_EQ(-1, dpgStringCompare("a", "b"));
  EXPECT_EQ(1, dpgStringCompare("\xe9", "z"));  // unsigned byte order
  EXPECT_EQ(0, dpgStringCompareNoCase("ABC", "abc"));
  EXPECT_EQ(-1, dpgStringCompareNoCase("ABC", "abd"));
  EXPECT_EQ(0, dpgStringCompareNoCaseN("ABCx", "abcy", 3));
  EXPECT_EQ(1, dpgStringCompareNoCaseN("ABCz", "abcy", 4));
  char t[] = "MiXed1";
  // The result tells whether any letter was changed, so a second pass over the same text gives
  // false.
  EXPECT_TRUE(dpgStringToLower(t));
  EXPECT_STREQ("mixed1", t);
  EXPECT_FALSE(dpgStringToLower(t));
  EXPECT_TRUE(dpgStringToUpper(t));
  EXPECT_STREQ("MIXED1", t);
}

// A bad list gives -1 and no pairs at all, even if earlier text was well formed. Escapes are
// decoded in values: \x41 is 65, the letter A, and "\," is a plain comma, so "e=a\tb\x41\,c" stays
// one pair. One separator may close the list, but a key without a value is an error.
TEST(DpgText, KeyValueLists) {
  struct Case {
    const char* text;
    char separator;
    int count;
    const char* joined;  // key=value|...
  } cases[] = {
      {"a=1, b = 2", ',', 2, "a=1|b=2|"},
      {"a 1", ',', -1, ""},
      {"", ',', 0, ""},
      {"  k = \"x y\" ; 'q'='z'", ';', 2, "k=x y|q=z|"},
      {"e=a\\tb\\x41\\,c", ',', 1, "e=a\tbA,c|"},
      {"a=1,", ',', 1, "a=1|"},
      {"a=", ',', -1, ""},
      {"a", ',', -1, ""},
      {"a=\"open", ',', -1, ""},
      {"a=\\x4", ',', -1, ""},
      {"a=1\\", ',', -1, ""},
      {"a=\"q\"x", ',', -1, ""},
      {"a = 1 2", ',', -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char **keys, **values;
    int n = dpgKeyValueListParse(c.text, &keys, &values, c.separator);
    EXPECT_EQ(c.count, n);
    std::string joined;
    // The caller owns every key and value as well as the two arrays. After -1 the loop does not
    // run and nothing needs freeing, since both arrays are set to null.
    for (int i = 0; i < n; ++i) {
      joined += std::string(keys[i]) + "=" + values[i] + "|";
      free(keys[i]);
      free(values[i]);
    }
    if (n >= 0) {
      free(keys);
      free(values);
    } else {
      EXPECT_EQ(nullptr, keys);
      EXPECT_EQ(nullptr, values);
    }
    EXPECT_EQ(c.joined, joined);
  }
}

}  // namespace filename_test
