// Job files: the root element picks the handler, a publish job becomes one
// conversion, and a worker's "$JOB$" line reads it. Each fixture is also
// checked by an outside XML reader, so a job that passes here is XML.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "testsupport/tsrun.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgcharset.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpghash.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/tests/dpgcapture.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconcommand.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconjob.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconlink.h"
#include "viz/viz_adapters/src/lodex/framework/dxml/dxmltoken.h"

namespace dvconjob_test {

// Null shows as "<null>", so an absent field can't be mistaken for an empty one, and std::string
// is never built from a null pointer.
std::string T(const char* t) { return t ? t : "<null>"; }

// Keeps the adapter state and the system character set for one test. Both copies are taken by
// member initialisers, so they hold the values from before the constructor body changes anything.
// The job-settings table is not part of what is kept; tests that look at it clear it themselves.
struct Job {
  DpgCapture capture;
  dvconState saved = dvconAdapter;
  int savedSet = dpgLanguages.systemCharSet;
  Job() {
    dpgLanguages.systemCharSet = DPG_CS_UTF8;
    dvconAdapter.depthCurrent = -1;
  }
  ~Job() {
    dvconJobValuesClear();
    dvconAdapter = saved;
    dpgLanguages.systemCharSet = savedSet;
  }
  // Writes the job file (checked by xmllint when `xml`) and returns its path.
  std::string Write(const std::string& name, const std::string& text, bool xml = true) {
    // The file lands in the capture's own folder, which matters because a job without paths takes
    // the folder of its job file for input and output.
    std::string path = capture.dir() / name;
    EXPECT_TRUE(DpgWriteFile(path, text));
    if (xml) {
      // The --nonet option keeps xmllint from fetching anything over the network, so the result
      // depends on the fixture alone.
      TS_RunResult lint = TS_Run("xmllint --noout --nonet " + TS_Quote(path));
      EXPECT_EQ(0, lint.exit) << lint.Both();
    }
    return path;
  }
  // Turns the conversion into text before its strings are freed. The struct starts uninitialised,
  // so a successful dvconJobRead has to set each field shown here; after a failure none is read or
  // freed.
  std::string Read(const std::string& path) {
    dvconConversion c;
    if (dvconJobRead(path.c_str(), &c) == 0) return "<failed>";
    std::string s = "R=" + T(c.recipe) + " F=" + T(c.source) + " W=" + T(c.workspace) + " P=" + T(c.part) +
                    " M=" + T(c.form) + " O=" + T(c.outputPath);
    dvconConversionFree(&c);
    return s;
  }
};

TEST(DvconJob, PublishJobBecomesOneConversion) {
  Job job;
  // The file name carries the two UTF-8 bytes of a u with umlaut. As the fixture sets the system
  // character set to UTF-8, they must come out as they went in.
  std::string path = job.Write("job.xml",
                               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<publish>\n"
                               "  <input><path>/data/in</path><filename>M\xc3\xbc" "hle.asm</filename>\n"
                               "    <formname>f1</formname><partname>p1</partname><rcpname>pub.rcp</rcpname>\n"
                               "    <convtype>singlelevel</convtype><typename>CGR</typename></input>\n"
                               "  <output><path>/data/out</path><typename>MERO</typename></output>\n"
                               "  <extra>1</extra>\n"
                               "</publish>\n");
  // Path and file name are joined with a slash: "/data/in" and the name give
  // "/data/in/M...hle.asm". The output path stands alone, with no file name added.
  EXPECT_EQ("R=pub.rcp F=/data/in/M\xc3\xbchle.asm W=<null> P=p1 M=f1 O=/data/out", job.Read(path));
  // The convtype "singlelevel" sets both the conversion type and the depth limit, which the
  // fixture had started at -1.
  EXPECT_EQ(1, dvconAdapter.conversionType);
  EXPECT_EQ(1, dvconAdapter.depthCurrent);
  EXPECT_EQ(2, dvconAdapter.fileType);
  EXPECT_EQ(3, dvconAdapter.inputKind);
  EXPECT_EQ(1, dvconAdapter.outputKind);
  // An element the handler doesn't know is reported on the console, but the job still succeeds.
  EXPECT_NE(std::string::npos, job.capture.Console().find("Got unknown token [0 , extra]")) << job.capture.Console();

  // Without paths the job's folder serves both; a workspace takes the bare
  // name, and the file type comes from the name.
  path = job.Write("job2.xml",
                   "<publish><input><filename>a.drw</filename><workspace>wsname:W1</workspace></input></publish>");
  // The "wsname:" prefix is cut off, so "wsname:W1" becomes "W1". The source stays "a.drw" without
  // a folder because a workspace is given, while the output falls back to the job's folder.
  EXPECT_EQ("R=<null> F=a.drw W=W1 P=<null> M=<null> O=" + job.capture.dir().path(), job.Read(path));
  EXPECT_EQ(1, dvconAdapter.fileType);
}

// A value of the job-settings table, "<none>" when missing.
std::string Setting(const char* entry, const char* key) {
  dpgHash* table = dvconJobTableGet();
  dpgHash* values = table ? static_cast<dpgHash*>(dpgHashGetDatum(table, entry)) : nullptr;
  if (!values) return "<none>";
  const char* v = static_cast<const char*>(dpgHashGetDatum(values, key));
  return v ? v : "<none>";
}

TEST(DvconJob, AlternativeFilesFillTheJobSettings) {
  Job job;
  // Entries left by an earlier job would shift the numbers in the keys and the count at the end,
  // and the fixture does not remove them.
  dvconJobTableFree();
  std::string path = job.Write("alt.xml",
                               "<publish><input><filename>a.asm</filename></input>\n"
                               "<output><typename>ALTFILE</typename>\n"
                               " <file><type>step</type><display-name>S</display-name>\n"
                               "  <output-prefix>pre_</output-prefix><output-suffix>_s</output-suffix>\n"
                               "  <option name=\"Tolerance\" value=\"0.5\"/>\n"
                               "  <option><name>Units</name><value>mm</value></option></file>\n"
                               " <file><type>STEP</type><option name=\"a\" value=\"1\"/>\n"
                               "  <file><type>Iges</type></file></file>\n"
                               " <file><option name=\"lost\" value=\"x\"/></file>\n"
                               "</output></publish>\n");
  // Without a workspace the bare file name is completed with the job's folder, unlike the drawing
  // in the test above.
  EXPECT_EQ("R=<null> F=" + job.capture.dir().path() + "/a.asm W=<null> P=<null> M=<null> O=" +
                job.capture.dir().path(),
            job.Read(path));
  EXPECT_EQ(4, dvconAdapter.outputKind);
  ASSERT_NE(nullptr, dvconJobTableGet());
  EXPECT_EQ(1543, dvconJobTableGet()->buckets);
  // An entry's key is the type in capitals and a running number for that type: "step" becomes
  // STEP_0 and the later "STEP" becomes STEP_1. The dash in "output-prefix" turns into an
  // underscore in the value's key.
  EXPECT_EQ("pre_", Setting("STEP_0", "output_prefix"));
  EXPECT_EQ("_s", Setting("STEP_0", "output_suffix"));
  // Option names are stored in lower case. An option may give name and value as attributes, as
  // here, or as child elements, as "Units" does.
  EXPECT_EQ("0.5", Setting("STEP_0", "tolerance"));
  EXPECT_EQ("mm", Setting("STEP_0", "units"));
  EXPECT_EQ("<none>", Setting("STEP_0", "display-name"));
  EXPECT_EQ("1", Setting("STEP_1", "a"));
  // Descriptions of the same type share nothing: the tolerance set for STEP_0 does not reach
  // STEP_1.
  EXPECT_EQ("<none>", Setting("STEP_1", "tolerance"));
  // The Iges description sits inside the second step one, yet gets its own entry at the top level,
  // numbered from 0 for its own type.
  ASSERT_NE(nullptr, dpgHashGetDatum(dvconJobTableGet(), "IGES_0"));
  int entries = 0;
  // Walks each bucket's chain, so an entry under an unexpected key would be counted too. The three
  // are STEP_0, STEP_1 and IGES_0.
  for (int b = 0; b < dvconJobTableGet()->buckets; ++b)
    for (dpgHashEntry* e = dvconJobTableGet()->bucket[b]; e; e = e->next) ++entries;
  EXPECT_EQ(3, entries);  // the description without a type is dropped

  // "file" outside an ALTFILE output is no description.
  dvconJobTableFree();
  EXPECT_EQ(nullptr, dvconJobTableGet());
  path = job.Write("plain.xml",
                   "<publish><input><filename>a.asm</filename></input>"
                   "<output><file><type>step</type></file></output></publish>");
  // The conversion's text is of no interest here; only the table that must not appear is checked.
  job.Read(path);
  EXPECT_EQ(nullptr, dvconJobTableGet());
}

TEST(DvconJob, JobsThatFail) {
  Job job;
  struct Case {
    const char* text;
    bool xml;
  } cases[] = {
      {"<publish><input><path>/x</path></input></publish>", true},  // no input file name
      {"<printconfig><printer>p</printer></printconfig>", true},    // no print handler here
      {"<other><filename>a.prt</filename></other>", true},          // no kind of job
      {"just text, no XML", false},
  };
  for (const Case& c : cases) {
    // The same file name serves each case, so each job replaces the one before it.
    std::string path = job.Write("bad.xml", c.text, c.xml);
    EXPECT_EQ("<failed>", job.Read(path)) << c.text;
  }
  // Checked after the loop, so this also shows that the two failing jobs after the print job leave
  // the name in place.
  EXPECT_EQ("Print", T(dvconAdapter.outputFile));  // the print job names its output
  std::string console = job.capture.Console();
  EXPECT_NE(std::string::npos, console.find("Failed to process job file [0]"));
  EXPECT_NE(std::string::npos, console.find("Failed to process job file [-1]"));
  // Calls the handler directly instead of through Read, to see the -1 itself for a file that does
  // not exist.
  EXPECT_EQ(-1, dvconjobDoJob((job.capture.dir() / "missing.xml").c_str()));
  EXPECT_NE(std::string::npos, job.capture.Console().find("dvconjobDoJob unable to parse XML file"));
  // Clears the name while the adapter still holds it; the fixture's destructor merely copies the
  // saved state over the pointer.
  dvconSetOutputFile(nullptr);
}

TEST(DvconJob, WorkerJobCommand) {
  Job job;
  std::string path = job.Write("w.xml", "<publish><input><filename>p.prt</filename></input></publish>");
  int toChild[2], fromChild[2];
  ASSERT_EQ(0, pipe(toChild));
  ASSERT_EQ(0, pipe(fromChild));
  // With a non-blocking read end, the read further down returns at once even if the adapter sent
  // nothing, instead of hanging the test.
  fcntl(fromChild[0], F_SETFL, O_NONBLOCK);
  dvconPipeInitOn(toChild[0], fromChild[1]);
  dvconAdapter.mode = 3;
  // Starting from 0 makes sure that the 1000 seen below was set by the "$JOB$" command.
  dvconAdapter.protocolVersion = 0;
  // Both commands are written in one go, so the reader must stop at the first newline and keep the
  // second line for the next call.
  std::string say = "$JOB$ " + path + "\n$JOB$ " + path + ".missing\n";
  ASSERT_EQ(static_cast<ssize_t>(say.size()), write(toChild[1], say.data(), say.size()));
  dvconConversion c;
  ASSERT_EQ(1, dvconChildCommandRead(&c));
  EXPECT_EQ(job.capture.dir() / "p.prt", T(c.source));
  EXPECT_EQ(1000, dvconAdapter.protocolVersion);
  dvconConversionFree(&c);
  EXPECT_EQ(0, dvconChildCommandRead(&c));  // a failed job ends the reader
  char buf[256];
  ssize_t n = read(fromChild[0], buf, sizeof buf);
  // One log line is sent for each "$JOB$" command, the failing one included.
  EXPECT_EQ("$MSG$ LOGID: <NO LOG>\n$MSG$ LOGID: <NO LOG>\n", std::string(buf, n > 0 ? static_cast<size_t>(n) : 0));
  // The fixture knows nothing of these pipes, so the test closes all four ends itself.
  for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) close(fd);
}

}  // namespace dvconjob_test
