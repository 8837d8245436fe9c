// hn2conv: OFF and OBJ meshes through HNG shape files come back as the
// same triangles; written as HNS (binary and ascii) they open through the
// 3D import to the same meshes; a job converts an assembly of three
// components to the files its recipe selects, or condenses it into one
// shape file; several files go into one output; bad arguments and
// unreadable files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include <signal.h>

#include "testsupport/tsrun.h"
#include "testsupport/tstemp.h"

namespace hn2conv_test {

const std::string kData = std::string(QOR_SOURCE_ROOT) + "/tools/hn2conv/tests/data/";

TS_RunResult Conv(const std::string& args) { return TS_Run(TS_Quote(HN2CONV_EXE) + " " + args); }

// The triangles of an OFF file, corners rounded to 1e-3 of a unit and
// rotated to start at the smallest, so that files that number their points
// differently compare.
std::multiset<std::string> Triangles(const std::string& path) {
  std::ifstream in(path);
  std::string magic;
  int nv = 0, nf = 0, ne = 0;
  in >> magic >> nv >> nf >> ne;
  std::vector<std::string> v(size_t(std::max(nv, 0)));
  for (auto& s : v) {
    double x, y, z;
    in >> x >> y >> z;
    char buf[96];
    auto r = [](double a) { return std::fabs(a) < 5e-4 ? 0.0 : std::round(a * 1000) / 1000; };
    std::snprintf(buf, sizeof buf, "(%.3f %.3f %.3f)", r(x), r(y), r(z));
    s = buf;
  }
  std::multiset<std::string> out;
  for (int f = 0; f < nf; ++f) {
    int n, a, b, c;
    in >> n >> a >> b >> c;
    if (n != 3 || !in) break;
    std::string t[3] = {v[size_t(a)], v[size_t(b)], v[size_t(c)]};
    const int m = int(std::min_element(t, t + 3) - t);
    out.insert(t[m] + t[(m + 1) % 3] + t[(m + 2) % 3]);
  }
  return out;
}

// hn2conv's recipe beside it is the checkout's as it stands: a build made
// after an edit of the recipe alone must carry the edit.
TEST(Hn2Conv, TheRecipeBesideItIsTheCheckouts) {
  auto slurp = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return in ? s.str() : "(missing " + path + ")";
  };
  const std::string exe = HN2CONV_EXE;
  const std::string recipe = slurp(std::string(QOR_SOURCE_ROOT) + "/tools/hn2conv/hn2conv.hnr");
  ASSERT_NE(recipe.find("ver="), std::string::npos) << recipe;
  EXPECT_EQ(slurp(exe.substr(0, exe.rfind('/') + 1) + "hn2conv.hnr"), recipe);
}

TEST(Hn2Conv, MeshesComeBackThroughHng) {
  TS_TempDir dir("qorhn2conv");
  for (const char* mesh : {"bracket.obj", "tetra.off"}) {
    const std::string src = kData + mesh, direct = dir / "direct.off", hng = dir / "m.hng", back = dir / "back.off";
    // A mesh written as OFF reports no error on success and gets an
    // ordinary file's mode, as every other output does.
    TS_RunResult r = TS_Run("umask 022 && " + TS_Quote(HN2CONV_EXE) + " " + TS_Quote(src) + " " + TS_Quote(direct));
    ASSERT_EQ(r.exit, 0) << mesh << r.Both();
    EXPECT_EQ(r.err.find("Error"), std::string::npos) << mesh << r.Both();
    EXPECT_EQ(std::filesystem::status(direct).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read | std::filesystem::perms::others_read)
        << mesh;
    r = Conv(TS_Quote(src) + " " + TS_Quote(hng));
    ASSERT_EQ(r.exit, 0) << mesh << r.Both();
    r = Conv(TS_Quote(hng) + " " + TS_Quote(back));
    ASSERT_EQ(r.exit, 0) << mesh << r.Both();
    const auto want = Triangles(direct), got = Triangles(back);
    EXPECT_GE(want.size(), 4u) << mesh;
    EXPECT_EQ(got, want) << mesh;
  }
}

TEST(Hn2Conv, AssembliesOpenThroughTheImport) {
  TS_TempDir dir("qorhn2conv");
  const std::string src = kData + "bracket.obj";
  const std::string bin = dir / "bracket.hns", text = dir / "text/bracket.hns";
  std::filesystem::create_directories(dir / "text");
  ASSERT_EQ(Conv(TS_Quote(src) + " " + TS_Quote(bin)).exit, 0);
  TS_RunResult r = Conv("--ascii --version 0202 " + TS_Quote(src) + " " + TS_Quote(text));
  ASSERT_EQ(r.exit, 0) << r.Both();
  std::ifstream head(text);
  std::string first;
  std::getline(head, first);
  EXPECT_EQ(first, "<HN_FILE type=\"HNS\" version=\"0202\">");
  TS_RunResult a = TS_Run(TS_Quote(HN2MESH_EXE) + " " + TS_Quote(bin));
  TS_RunResult b = TS_Run(TS_Quote(HN2MESH_EXE) + " " + TS_Quote(text));
  ASSERT_EQ(a.exit, 0) << a.Both();
  ASSERT_EQ(b.exit, 0) << b.Both();
  EXPECT_EQ(a.out, b.out);
  // The plate's six quads and the rib's two triangles and two quads: 18.
  int faces = 0;
  std::istringstream lines(a.out);
  for (std::string line; std::getline(lines, line);) faces += line.rfind("f ", 0) == 0;
  EXPECT_EQ(faces, 18);
  // And back to HNS from HNS: the same assembly again.
  const std::string again = dir / "again.hns";
  ASSERT_EQ(Conv(TS_Quote(text) + " " + TS_Quote(again)).exit, 0);
}

// An ascii assembly of three component instances: two of a tetrahedron,
// one of a bracket, under a top component.
const char kTrio[] =
    "<HN_FILE type=\"HNS\" version=\"0301\">\n"
    "<section_structure>\n"
    "<component name=\"tetra\">\n<shape_source file_name=\"tetra.hng\"/>\n</component>\n"
    "<component name=\"bracket\">\n<shape_source file_name=\"bracket.hng\"/>\n</component>\n"
    "<component name=\"trio\">\n"
    "<component_instance index=\"0\" name=\"t1\"/>\n"
    "<component_instance index=\"0\" name=\"t2\" translation=\"50,0,0\"/>\n"
    "<component_instance index=\"1\" name=\"b1\" translation=\"0,50,0\"/>\n"
    "</component>\n"
    "</section_structure>\n"
    "</HN_FILE>\n";

std::set<std::string> Files(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

int FaceCount(const std::string& hns) {
  TS_RunResult r = TS_Run(TS_Quote(HN2MESH_EXE) + " " + TS_Quote(hns));
  EXPECT_EQ(r.exit, 0) << r.Both();
  int faces = 0;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) faces += line.rfind("f ", 0) == 0;
  return faces;
}

TEST(Hn2Conv, AJobWritesEveryOutputTheRecipeSelects) {
  TS_TempDir dir("qorhn2conv");
  const std::string in = dir / "in", out = dir / "out";
  std::filesystem::create_directories(in);
  ASSERT_EQ(Conv(TS_Quote(kData + "tetra.off") + " " + TS_Quote(in + "/tetra.hng")).exit, 0);
  ASSERT_EQ(Conv(TS_Quote(kData + "bracket.obj") + " " + TS_Quote(in + "/bracket.hng")).exit, 0);
  std::ofstream(in + "/trio.hns") << kTrio;
  const int faces = FaceCount(in + "/trio.hns");
  EXPECT_EQ(faces, 4 + 4 + 18);

  // hn2conv's own recipe: the assembly and one shape file per component
  // with a shape, each written once however often it is instanced.
  TS_RunResult r = Conv("--out-dir " + TS_Quote(out) + " " + TS_Quote(in + "/trio.hns"));
  ASSERT_EQ(r.exit, 0) << r.Both();
  EXPECT_EQ(Files(out), (std::set<std::string>{"trio.hns", "trio.hng", "trio_2.hng"}));
  EXPECT_EQ(FaceCount(out + "/trio.hns"), faces);

  // Recipe values add outputs and change forms: drawings of each shape and
  // the assembly as text, in a subfolder named after the output.
  const std::string more = dir / "more";
  r = Conv("--out-dir " + TS_Quote(more) +
           " --set outputDrawing=1 --set generateDrawingFromShape=1 --set outputAsciiED=1 "
           "--set outPathAddOutName=1 " + TS_Quote(in + "/trio.hns"));
  ASSERT_EQ(r.exit, 0) << r.Both();
  EXPECT_EQ(Files(more + "/trio"),
            (std::set<std::string>{"trio.hns", "trio.hng", "trio_2.hng", "trio.plt", "trio_2.plt"}));
  std::ifstream head(more + "/trio/trio.hns");
  std::string first;
  std::getline(head, first);
  EXPECT_EQ(first, "<HN_FILE type=\"HNS\" version=\"0301\">");
  EXPECT_EQ(FaceCount(more + "/trio/trio.hns"), faces);

  // The ED selection writes an ED assembly file listing the three instances.
  const std::string ed = dir / "ed";
  r = Conv("--out-dir " + TS_Quote(ed) + " --set outputHNView=1 " + TS_Quote(in + "/trio.hns"));
  ASSERT_EQ(r.exit, 0) << r.Both();
  std::ifstream edFile(ed + "/trio.ed");
  std::vector<std::string> instances;
  for (std::string line; std::getline(edFile, line);)
    if (line.rfind("I ", 0) == 0) instances.push_back(line.substr(line.rfind(' ') + 1));
  EXPECT_EQ(instances, (std::vector<std::string>{"trio", "t1", "t2", "b1"}));

  // A recipe overlay is read over the program's recipe.
  const std::string overlay = dir / "shapes.rcp", only = dir / "only";
  std::ofstream(overlay) << "file=hn2conv-rcp\nver=5\nadapter/outputAssembly=0\n";
  r = Conv("--recipe " + TS_Quote(overlay) + " --out-dir " + TS_Quote(only) + " " + TS_Quote(in + "/trio.hns"));
  ASSERT_EQ(r.exit, 0) << r.Both();
  EXPECT_EQ(Files(only), (std::set<std::string>{"trio.hng", "trio_2.hng"}));
}

// The three-component assembly and its two shapes in `in`.
void MakeTrio(const std::string& in) {
  std::filesystem::create_directories(in);
  ASSERT_EQ(Conv(TS_Quote(kData + "tetra.off") + " " + TS_Quote(in + "/tetra.hng")).exit, 0);
  ASSERT_EQ(Conv(TS_Quote(kData + "bracket.obj") + " " + TS_Quote(in + "/bracket.hng")).exit, 0);
  std::ofstream(in + "/trio.hns") << kTrio;
}

// Writes a job file, checked by an outside XML reader.
void WriteJob(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
  TS_RunResult lint = TS_Run("xmllint --noout --nonet " + TS_Quote(path));
  EXPECT_EQ(lint.exit, 0) << lint.Both();
}

TEST(Hn2Conv, AJobFileRunsEndToEnd) {
  TS_TempDir dir("qorhn2conv");
  const std::string in = dir / "in", out = dir / "out", jobs = dir / "jobs";
  MakeTrio(in);
  std::filesystem::create_directories(jobs);
  const int faces = FaceCount(in + "/trio.hns");

  // Input folder, file and output folder from the job: the program's
  // recipe writes the assembly and its shapes there.
  WriteJob(jobs + "/hns.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<publish>\n"
                              "  <input><path>" + in + "</path><filename>trio.hns</filename></input>\n"
                              "  <output><path>" + out + "</path></output>\n</publish>\n");
  TS_RunResult r = Conv("--job " + TS_Quote(jobs + "/hns.xml"));
  ASSERT_EQ(r.exit, 0) << r.Both();
  EXPECT_EQ(Files(out), (std::set<std::string>{"trio.hns", "trio.hng", "trio_2.hng"}));
  EXPECT_EQ(FaceCount(out + "/trio.hns"), faces);

  // The job's recipe overlay selects the ED assembly; without an output
  // folder the outputs go beside the job file.
  std::ofstream(dir / "ed.rcp") << "file=hn2conv-rcp\nver=5\nadapter/outputHNView=1\nadapter/outputShape=0\n";
  WriteJob(jobs + "/ed.xml", "<publish><input><path>" + in + "</path><filename>trio.hns</filename>"
                             "<rcpname>" + (dir / "ed.rcp") + "</rcpname></input></publish>\n");
  r = Conv("--job " + TS_Quote(jobs + "/ed.xml"));
  ASSERT_EQ(r.exit, 0) << r.Both();
  EXPECT_EQ(Files(jobs), (std::set<std::string>{"hns.xml", "ed.xml", "trio.ed"}));
  std::ifstream edFile(jobs + "/trio.ed");
  std::vector<std::string> instances;
  for (std::string line; std::getline(edFile, line);)
    if (line.rfind("I ", 0) == 0) instances.push_back(line.substr(line.rfind(' ') + 1));
  EXPECT_EQ(instances, (std::vector<std::string>{"trio", "t1", "t2", "b1"}));

  // An "ALTFILE" job: its descriptions, not the recipe, choose the outputs
  // (the text form of HNS through its option), named with the prefix and
  // suffix; a type this system does not write is reported and left out,
  // and a job of such types alone fails.
  const std::string alt = dir / "alt";
  WriteJob(jobs + "/alt.xml", "<publish><input><path>" + in + "</path><filename>trio.hns</filename></input>"
                              "<output><path>" + alt + "</path><typename>ALTFILE</typename>"
                              "<file><type>step</type><output-prefix>x_</output-prefix></file>"
                              "<file><type>hns</type><output-prefix>pub_</output-prefix>"
                              "<output-suffix>_a</output-suffix>"
                              "<option name=\"outputAsciiED\" value=\"1\"/></file></output></publish>\n");
  r = Conv("--job " + TS_Quote(jobs + "/alt.xml"));
  ASSERT_EQ(r.exit, 0) << r.Both();
  EXPECT_EQ(Files(alt), (std::set<std::string>{"pub_trio_a.hns", "pub_trio_a.hng", "pub_trio_a_2.hng"}));
  EXPECT_NE(r.err.find("Alternative file STEP_0: no writer of STEP files here"), std::string::npos) << r.Both();
  std::ifstream altFile(alt + "/pub_trio_a.hns");
  std::string head;
  std::getline(altFile, head);
  EXPECT_EQ(head.rfind("<HN_FILE", 0), 0u) << head;  // the text form
  EXPECT_EQ(FaceCount(alt + "/pub_trio_a.hns"), faces);
  WriteJob(jobs + "/iges.xml", "<publish><input><path>" + in + "</path><filename>trio.hns</filename></input>"
                               "<output><path>" + (dir / "iges") + "</path><typename>ALTFILE</typename>"
                               "<file><type>iges</type></file></output></publish>\n");
  r = Conv("--job " + TS_Quote(jobs + "/iges.xml"));
  EXPECT_EQ(r.exit, 1) << r.Both();
  EXPECT_NE(r.err.find("Error:11238"), std::string::npos) << r.Both();

  // A job that names a missing input, and a file that is no job.
  WriteJob(jobs + "/missing.xml", "<publish><input><path>" + in + "</path><filename>none.hns</filename>"
                                  "</input><output><path>" + (dir / "none") + "</path></output></publish>\n");
  r = Conv("--job " + TS_Quote(jobs + "/missing.xml"));
  EXPECT_EQ(r.exit, 1) << r.Both();
  EXPECT_FALSE(std::filesystem::exists(dir / "none/none.hns"));
  std::ofstream(jobs + "/text.xml") << "no job here\n";
  r = Conv("--job " + TS_Quote(jobs + "/text.xml"));
  EXPECT_EQ(r.exit, 1) << r.Both();
  EXPECT_NE(r.err.find("unable to parse XML file"), std::string::npos) << r.Both();
}

TEST(Hn2Conv, AJobFromTheDataManagementSystem) {
  TS_TempDir dir("qorhn2conv");
  const std::string in = dir / "in", wgm = dir / "wgm", out = dir / "out", pkg = dir / "pkg";
  MakeTrio(in);
  // The local-folder data set: workspace ws1 holds the assembly and its
  // shapes; package entries lie in the store itself.
  std::filesystem::create_directories(wgm + "/store/ws1");
  std::filesystem::copy_file(VWGM_LOCAL, wgm + "/vwgmlocal.so");
  for (const char* f : {"trio.hns", "tetra.hng", "bracket.hng"}) {
    std::filesystem::copy_file(in + "/" + f, wgm + "/store/ws1/" + f);
    std::filesystem::copy_file(in + "/" + f, wgm + "/store/" + f);
  }
  std::ofstream(dir / "dm.rcp") << "file=hn2conv-rcp\nver=5\nadapter/vaultryMethod=3\n"
                                   "adapter/VWGMDllName=vwgmlocal.so\nadapter/VWGMCadHandleSupported=1\n";
  const std::string env = "KORVATH_WGM_HOME=" + TS_Quote(wgm) + " ";
  auto job = [&](const std::string& name, const std::string& output) {
    WriteJob(dir / name, "<publish><input><filename>trio.hns</filename><workspace>wsname:ws1</workspace>"
                         "<rcpname>" + (dir / "dm.rcp") + "</rcpname></input><output><path>" + output +
                         "</path></output></publish>\n");
    return TS_Run(env + TS_Quote(HN2CONV_EXE) + " --job " + TS_Quote(dir / name));
  };

  // The model and its dependents are fetched into the cache and converted.
  std::filesystem::create_directories(out);
  TS_RunResult r = job("dm.xml", out);
  ASSERT_EQ(r.exit, 0) << r.Both();
  EXPECT_NE(r.err.find("Source file: " + wgm + "/cache/ws1/trio.hns"), std::string::npos) << r.Both();
  EXPECT_EQ(Files(out), (std::set<std::string>{"trio.hns", "trio.hng", "trio_2.hng"}));
  EXPECT_EQ(FaceCount(out + "/trio.hns"), 4 + 4 + 18);

  // A "pkgsync" list in the output folder exports a package: each entry
  // fetched, the last converted, all zipped with the manifest.
  std::filesystem::create_directories(pkg);
  std::ofstream(pkg + "/pkgsync") << "trio.hns\ntetra.hng\n";
  r = job("pkg.xml", pkg);
  ASSERT_EQ(r.exit, 0) << r.Both();
  EXPECT_EQ(Files(pkg), (std::set<std::string>{"pkgsync", "tetra.hns", "tetra.hng", "tetra.hno"}));
  TS_RunResult listing = TS_Run("unzip -Z1 " + TS_Quote(pkg + "/tetra.hno") + " | sort");
  EXPECT_EQ(listing.out, "hnoa_manifest.xml\ntetra.hng\ntrio.hns\n") << listing.Both();
  TS_RunResult manifest = TS_Run("unzip -p " + TS_Quote(pkg + "/tetra.hno") + " hnoa_manifest.xml | xmllint --nonet -");
  EXPECT_EQ(manifest.exit, 0) << manifest.Both();
  EXPECT_NE(manifest.out.find("<contentHolder name=\"trio.hns\">"), std::string::npos) << manifest.out;

  // Without the workgroup folder the conversion does not start.
  r = TS_Run("env -u KORVATH_WGM_HOME " + TS_Quote(HN2CONV_EXE) + " --job " + TS_Quote(dir / "dm.xml"));
  EXPECT_EQ(r.exit, 1) << r.Both();
  EXPECT_NE(r.err.find("KORVATH_WGM_HOME not set"), std::string::npos) << r.Both();
}

TEST(Hn2Conv, AStopGivesTheFileInHandUpAndKeepsFinishedOnes) {
  TS_TempDir dir("qorhn2conv");
  const std::string in = dir / "in", out = dir / "out", stop = dir / "stop.sh";
  MakeTrio(in);
  std::filesystem::create_directories(out);
  std::ofstream(out + "/earlier.txt") << "not this run's\n";
  // The recipe's program run after each file stops hn2conv on its second
  // run, while the assembly is still being finished: its outputs are
  // written by then, the file is not done.
  const std::string count = dir / "count";
  std::ofstream(stop) << "#!/bin/sh\nn=$(cat '" << count << "' 2>/dev/null || echo 0)\nn=$((n + 1))\n"
                      << "echo $n > '" << count << "'\n"
                      << "if [ $n = 2 ]; then kill -TERM $PPID; fi\necho EXITSTATUS: 0\n";
  std::filesystem::permissions(stop, std::filesystem::perms::owner_all);
  // Each file's outputs go to a folder named after it.
  TS_RunResult r = Conv("--out-dir " + TS_Quote(out) + " --set outPathAddOutName=1 --set externalProcessPost=" +
                        TS_Quote(stop) + " " + TS_Quote(in + "/tetra.hng") + " " + TS_Quote(in + "/trio.hns") + " " +
                        TS_Quote(in + "/bracket.hng"));
  // Ended by its own exit after the signal, with the status a shell gives.
  EXPECT_EQ(r.exit, 128 + SIGTERM) << r.Both();
  EXPECT_NE(r.err.find("stopped by signal 15"), std::string::npos) << r.Both();
  // The first file whole, nothing of the assembly in hand, the third never
  // started, what was there before kept; no temporary files.
  EXPECT_EQ(Files(out), (std::set<std::string>{"earlier.txt", "tetra"})) << r.Both();
  EXPECT_EQ(Files(out + "/tetra"), (std::set<std::string>{"tetra.hns", "tetra.hng"})) << r.Both();
  EXPECT_EQ(FaceCount(out + "/tetra/tetra.hns"), 4);

  // Without the stop the same run converts all three.
  const std::string all = dir / "all";
  r = Conv("--out-dir " + TS_Quote(all) + " " + TS_Quote(in + "/tetra.hng") + " " + TS_Quote(in + "/trio.hns") +
           " " + TS_Quote(in + "/bracket.hng"));
  ASSERT_EQ(r.exit, 0) << r.Both();
  EXPECT_EQ(Files(all), (std::set<std::string>{"tetra.hns", "tetra.hng", "trio.hns", "trio.hng", "trio_2.hng",
                                                "bracket.hns", "bracket.hng"}));
}

// What the 3D import shows of an assembly: each triangle with its corners
// (rounded to 0.01 of a unit, turned to start at the smallest) and the
// colour it is drawn in.
std::multiset<std::string> Shown(const std::string& hns) {
  TS_RunResult r = TS_Run(TS_Quote(HN2MESH_EXE) + " " + TS_Quote(hns));
  EXPECT_EQ(r.exit, 0) << r.Both();
  std::multiset<std::string> out;
  std::vector<std::string> v;
  std::string colour;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "#") {
      colour = line;
    } else if (kind == "v") {
      double x, y, z;
      words >> x >> y >> z;
      auto round = [](double a) { return std::fabs(a) < 5e-3 ? 0.0 : std::round(a * 100) / 100; };
      char buf[96];
      std::snprintf(buf, sizeof buf, "(%.2f %.2f %.2f)", round(x), round(y), round(z));
      v.push_back(buf);
    } else if (kind == "f") {
      size_t a, b, c;
      words >> a >> b >> c;
      if (!words || a < 1 || b < 1 || c < 1 || a > v.size() || b > v.size() || c > v.size()) continue;
      std::string t[3] = {v[a - 1], v[b - 1], v[c - 1]};
      const int m = int(std::min_element(t, t + 3) - t);
      out.insert(colour + " " + t[m] + t[(m + 1) % 3] + t[(m + 2) % 3]);
    }
  }
  return out;
}

TEST(Hn2Conv, ASingleShapeRecipeCondensesAnAssemblyAndFilesMergeIntoOneOutput) {
  TS_TempDir dir("qorhn2conv");
  const std::string in = dir / "in";
  std::filesystem::create_directories(in);
  ASSERT_EQ(Conv(TS_Quote(kData + "tetra.off") + " " + TS_Quote(in + "/tetra.hng")).exit, 0);
  ASSERT_EQ(Conv(TS_Quote(kData + "bracket.obj") + " " + TS_Quote(in + "/bracket.hng")).exit, 0);
  // The trio with the second tetrahedron red and the bracket green.
  std::string trio = kTrio;
  auto put = [&](const std::string& from, const std::string& to) { trio.replace(trio.find(from), from.size(), to); };
  put("<section_structure>\n", "<section_structure>\n<appearance_table><appearance base_color=\"1,0,0\"/>"
                               "<appearance base_color=\"0,1,0\"/></appearance_table>\n");
  put("translation=\"50,0,0\"/>", "translation=\"50,0,0\"><appearance_override index=\"0\"/></component_instance>");
  put("translation=\"0,50,0\"/>", "translation=\"0,50,0\"><appearance_override index=\"1\"/></component_instance>");
  std::ofstream(in + "/trio.hns") << trio;
  std::ofstream(in + "/other.hns") << kTrio;
  const auto shown = Shown(in + "/trio.hns");
  ASSERT_EQ(shown.size(), 26u);
  EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()).size(), shown.size()) << "every triangle placed apart";

  // One shape file, showing every triangle where and as the assembly did.
  const std::string flat = dir / "flat";
  TS_RunResult r = Conv("--out-dir " + TS_Quote(flat) + " --set outputSingleShape=1 " + TS_Quote(in + "/trio.hns"));
  ASSERT_EQ(r.exit, 0) << r.Both();
  EXPECT_EQ(Files(flat), (std::set<std::string>{"trio.hns", "trio.hng"}));
  EXPECT_EQ(Shown(flat + "/trio.hns"), shown);

  // Two files and one output name: one assembly holding both.
  const std::string both = dir / "both";
  r = Conv("--out-dir " + TS_Quote(both) + " -o both " + TS_Quote(in + "/trio.hns") + " " +
           TS_Quote(in + "/other.hns"));
  ASSERT_EQ(r.exit, 0) << r.Both();
  EXPECT_EQ(Files(both).count("both.hns"), 1u);
  EXPECT_EQ(Files(both).count("trio.hns") + Files(both).count("other.hns"), 0u);
  auto want = shown;
  for (const std::string& t : Shown(in + "/other.hns")) want.insert(t);
  EXPECT_EQ(Shown(both + "/both.hns"), want);
  // And condensed: still the same triangles, in one shape file.
  const std::string one = dir / "one";
  r = Conv("--out-dir " + TS_Quote(one) + " --set outputSingleShape=1 -o both " + TS_Quote(in + "/trio.hns") + " " +
           TS_Quote(in + "/other.hns"));
  ASSERT_EQ(r.exit, 0) << r.Both();
  EXPECT_EQ(Files(one), (std::set<std::string>{"both.hns", "both.hng"}));
  EXPECT_EQ(Shown(one + "/both.hns"), want);
}

// The levels of detail a recipe names are built into every shape written,
// read back from the OL shape file: a copy kept beside the finest mesh of
// each face, or a bounding box gathered into the body; a recipe that names
// no levels writes the finest meshes alone.
TEST(Hn2Conv, ShapesCarryTheLevelsOfDetailTheRecipeAsksFor) {
  TS_TempDir dir("qorhn2conv");
  const std::string hng = dir / "bracket.hng";
  ASSERT_EQ(Conv(TS_Quote(kData + "bracket.obj") + " " + TS_Quote(hng)).exit, 0);
  const std::string finest = "    face meshes: levels 2, meshes 2, triangles 18, lines 0, points 0\n";
  struct Case {
    const char* name;
    const char* lines;
    std::string meshes;
  } cases[] = {
      {"none", "", finest},
      {"copy", "adapter/lod=copy\nlod/copy/lodNo=2\nlod/copy/lodType1=1\nlod/copy/lodLocn1=1\n",
       "    face meshes: levels 4, meshes 4, triangles 36, lines 0, points 0\n"},
      {"box", "adapter/lod=box\nlod/box/lodNo=2\nlod/box/lodType1=3\n",
       "    mesh: levels 1, meshes 1, triangles 12, lines 0, points 0\n" + finest},
  };
  for (const Case& c : cases) {
    const std::string recipe = dir / (std::string(c.name) + ".rcp"), out = dir / c.name;
    // Every level is kept however little it saves, and no shape is small
    // enough to vanish or turn into a box by its size alone.
    std::ofstream(recipe) << "file=hn2conv-rcp\nver=5\nadapter/outputHNView=1000\nadapter/outputAssembly=0\n"
                          << c.lines << "lod/" << c.name << "/lodPerc1=0\nlod/" << c.name << "/noth=0\nlod/"
                          << c.name << "/bbox=0\n";
    TS_RunResult r = Conv("--recipe " + TS_Quote(recipe) + " --out-dir " + TS_Quote(out) + " " + TS_Quote(hng));
    ASSERT_EQ(r.exit, 0) << c.name << r.Both();
    r = TS_Run(TS_Quote(OLINFO_EXE) + " " + TS_Quote(out + "/bracket.ol"));
    ASSERT_EQ(r.exit, 0) << c.name << r.Both();
    std::string meshes;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
      if (line.find("levels") != std::string::npos) meshes += line + "\n";
    EXPECT_EQ(meshes, c.meshes) << c.name;
  }
}

TEST(Hn2Conv, NamesFromTheModelNeverWriteOutsideTheOutputFolder) {
  TS_TempDir dir("qorhn2conv");
  const std::string in = dir / "in", out = dir / "out";
  std::filesystem::create_directories(in);
  ASSERT_EQ(Conv(TS_Quote(kData + "tetra.off") + " " + TS_Quote(in + "/tetra.hng")).exit, 0);
  std::ofstream(in + "/evil.hns") << "<HN_FILE type=\"HNS\" version=\"0301\">\n<section_structure>\n"
                                     "<component name=\"x/../../../escape\">\n"
                                     "<shape_source file_name=\"tetra.hng\"/>\n</component>\n"
                                     "</section_structure>\n</HN_FILE>\n";
  // Shape files named after the component: the name climbs out of the
  // output folder, so the shape is refused and the conversion fails: no
  // assembly naming the missing shape file is written.
  TS_RunResult r = Conv("--out-dir " + TS_Quote(out) + " --set olNameAddAsmName=1 --set olNameAddOutName=0 " +
                        TS_Quote(in + "/evil.hns"));
  EXPECT_EQ(r.exit, 1) << r.Both();
  EXPECT_NE(r.err.find("outside the output folder"), std::string::npos) << r.Both();
  EXPECT_NE(r.err.find("Error:11237"), std::string::npos) << r.Both();
  EXPECT_FALSE(std::filesystem::exists(out + "/evil.hns"));
  EXPECT_FALSE(std::filesystem::exists(dir / "escape.hng"));
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find("escape"), std::string::npos) << e.path();
}

TEST(Hn2Conv, ArgumentsAndFailures) {
  TS_TempDir dir("qorhn2conv");
  EXPECT_EQ(Conv("--help").exit, 0);
  EXPECT_EQ(Conv("").exit, 2);
  EXPECT_EQ(Conv("a.obj").exit, 2);
  EXPECT_EQ(Conv("--version 0401 a.obj b.hng").exit, 2);
  EXPECT_EQ(Conv("--bogus a.obj b.hng").exit, 2);
  EXPECT_EQ(Conv("--set novalue a.obj b.hng").exit, 2);
  EXPECT_EQ(Conv("--out-dir x --job j.xml").exit, 2);
  EXPECT_EQ(Conv("--job j.xml a.obj").exit, 2);
  EXPECT_EQ(Conv("--job").exit, 2);
  EXPECT_EQ(Conv("-o both a.obj b.obj").exit, 2);  // one output name for several files needs --out-dir
  EXPECT_EQ(Conv(TS_Quote(kData + "tetra.off") + " " + TS_Quote(dir / "x.png")).exit, 2);
  const std::string junk = dir / "junk.hng";
  std::ofstream(junk) << "HN-HNG0100 but nothing more";
  TS_RunResult r = Conv(TS_Quote(junk) + " " + TS_Quote(dir / "x.off"));
  EXPECT_EQ(r.exit, 1);
  EXPECT_NE(r.err.find("Failed to read index of HNG file"), std::string::npos) << r.Both();
  EXPECT_EQ(r.err.find("No output format"), std::string::npos) << "an OFF output is chosen: " << r.Both();
  const std::string text = dir / "text.hng";
  std::ofstream(text) << "plain text\n";
  r = Conv(TS_Quote(text) + " " + TS_Quote(dir / "x.off"));
  EXPECT_EQ(r.exit, 1);
  EXPECT_NE(r.err.find("hn2conv: cannot read " + text + ": not a 3D model file [kErrBadFile 142]\n"),
            std::string::npos)
      << r.Both();
  r = Conv(TS_Quote(dir / "missing.obj") + " " + TS_Quote(dir / "x.hng"));
  EXPECT_EQ(r.exit, 1);
  EXPECT_EQ(r.err, "hn2conv: cannot open " + dir / "missing.obj" + ": no such file\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "x.hng"));
}

// A shape or an assembly that cannot be written fails the run with the
// library's message, and none of its outputs stays: not the shapes written
// before the failure, not an assembly naming a shape that is not there.
TEST(Hn2Conv, AnOutputThatCannotBeWrittenFailsTheRunAndLeavesNothing) {
  TS_TempDir dir("qorhn2conv");
  const std::string in = dir / "in";
  MakeTrio(in);
  struct Case {
    const char* blocked;  // a folder standing at this output's name
    const char* message;
  } cases[] = {{"x_2.hng", "Failed to write 1 shape(s)"}, {"x.hns", "Cannot write output file"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blocked);
    const std::string out = dir / ("out-" + std::string(c.blocked));
    std::filesystem::create_directories(out + "/" + c.blocked);
    TS_RunResult r = Conv(TS_Quote(in + "/trio.hns") + " " + TS_Quote(out + "/x.hns"));
    EXPECT_EQ(r.exit, 1) << r.Both();
    EXPECT_NE(r.err.find("hn2conv: cannot write"), std::string::npos) << r.Both();
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.Both();
    EXPECT_EQ(Files(out), (std::set<std::string>{c.blocked})) << r.Both();
  }
}

// With outputThumbnail the thumbnail generator of the root folder runs
// after the assembly file is written, with the file, the output folder and
// the thumbnail recipe. A generator that fails or stops short fails the
// run with its reason, and the conversion's outputs stand; a missing one is
// named; without the key none runs.
TEST(Hn2Conv, TheThumbnailGeneratorRunsAfterTheAssemblyIsWritten) {
  TS_TempDir dir;
  const std::string in = dir / "in", root = dir / "root", args = dir / "args";
  std::filesystem::create_directories(in);
  ASSERT_EQ(Conv(TS_Quote(kData + "tetra.off") + " " + TS_Quote(in + "/tetra.hng")).exit, 0);
  std::filesystem::create_directories(root + "/bin");
  const std::string generator = root + "/bin/hnsthumb";
  const std::string env = "HNVIEW_HOME=" + TS_Quote(root) + " HNVIEW_HN2CONV_RECIPE=" +
                          TS_Quote(std::filesystem::path(HN2CONV_EXE).parent_path().string()) + " ";
  const struct {
    std::string body;  // after the line that keeps the arguments
    std::string said;  // in the run's output; empty: no failure said
    int exit;
  } cases[] = {
      {"printf '\\001IDrawing\\n\\001O%s/t.png\\n\\001FS\\n' \"$3\"\n", "", 0},
      {"printf '\\001FEno model in it\\n'\nexit 1\n", "Thumbnail generation failed: no model in it", 1},
      {"printf '\\001IDrawing\\n'\n", "Error:13022: Thumbnail generation failed", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const std::string out = dir / "out";
    std::filesystem::remove_all(out);
    std::filesystem::remove(args);
    std::ofstream(generator) << "#!/bin/sh\necho \"$@\" > " << TS_Quote(args) << "\n" << c.body;
    std::filesystem::permissions(generator, std::filesystem::perms::owner_all);
    const TS_RunResult r = TS_Run(env + TS_Quote(HN2CONV_EXE) + " --out-dir " + TS_Quote(out) +
                                  " --set outputThumbnail=1 --set thumbRecipe=small.rcp " + TS_Quote(in + "/tetra.hng"));
    EXPECT_EQ(r.exit, c.exit) << r.Both();
    std::ifstream kept(args);
    std::string line;
    std::getline(kept, line);
    EXPECT_EQ(line, out + "/tetra.hns -p " + out + " -ED -r small.rcp");
    EXPECT_EQ(Files(out), (std::set<std::string>{"tetra.hns", "tetra.hng"})) << r.Both();
    if (c.said.empty())
      EXPECT_EQ(r.Both().find("Thumbnail generation failed"), std::string::npos) << r.Both();
    else
      EXPECT_NE(r.Both().find(c.said), std::string::npos) << r.Both();
  }
  std::filesystem::remove(args);
  TS_RunResult r = TS_Run(env + TS_Quote(HN2CONV_EXE) + " --out-dir " + TS_Quote(dir / "plain") + " " +
                          TS_Quote(in + "/tetra.hng"));
  EXPECT_EQ(r.exit, 0) << r.Both();
  EXPECT_FALSE(std::filesystem::exists(args)) << "not asked for";
  std::filesystem::remove(generator);
  r = TS_Run(env + TS_Quote(HN2CONV_EXE) + " --out-dir " + TS_Quote(dir / "none") + " --set outputThumbnail=1 " +
             TS_Quote(in + "/tetra.hng"));
  EXPECT_EQ(r.exit, 0) << r.Both();
  EXPECT_NE(r.Both().find("Failed to find $HNVIEW_HOME/bin/hnsthumb - cannot generate a thumbnail"), std::string::npos)
      << r.Both();
}

}  // namespace hn2conv_test
