// cgmdocfixture.h: document windows for the reader's tests, in a private
// run folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/cgm/cgmdocument.h"
#include "engine/cgm/cgmstyle.h"
#include "engine/cgm/tests/cgmbuilder.h"
#include "engine/document/model/document.h"
#include "engine/document/objects/grdump.h"
#include "engine/document/records/grobject.h"
#include "engine/document/model/textformats.h"
#include "engine/document/tests/docapp.h"
#include "testsupport/tsfixedfont.h"
#include "testsupport/tstemp.h"
#include "qor_common/gdi/text/textengine.h"
#include "qor_common/osshell/osshell.h"
#include "qor_common/osshell/oswindows.h"

class CgmDocumentTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string tmpl = TS_TempTemplate("qorcgm");
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    folder_ = tmpl;
    setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
    StartDocumentApp();
  }
  static void TearDownTestSuite() {
    StopDocumentApp();
    std::filesystem::remove_all(folder_);
  }
  void TearDown() override {
    CloseTestDocumentWindows();
  }
  // A titled document window with a new document, in front.
  static WindowRef Open() { return OpenDocumentWindow(); }
  static std::string Path(const char* name) { return folder_ + "/" + name; }
  static inline std::string folder_;
};

// Reader tests whose texts are measured in the pinned test font, so that
// widths do not depend on the machine's fonts.
class CgmFixedFontTest : public CgmDocumentTest {
 protected:
  void SetUp() override { TE_SetFontProcs(&kFixedFont); }
  void TearDown() override {
    CgmDocumentTest::TearDown();
    TE_SetFontProcs(nullptr);
  }
  static inline const TEFontProcs kFixedFont = {
      tsfont::SetFont, tsfont::GetFont,   tsfont::Advances, tsfont::Metrics, tsfont::Kind,
      tsfont::DefaultId, tsfont::Styles, nullptr,          nullptr,         nullptr};
};

// Gives the window's document a text format named "Label" of the style, left
// aligned and without character spacing, under a new key, which it returns.
inline int32_t AddLabelTextFormat(WindowRef w, const TextStyle& style) {
  TextFormatList list;
  EXPECT_TRUE(GetDocTextFormats(GetDocumentRecord(w), &list));
  TextFormatEntry e{};
  e.key = NewTextFormatKey(list.formats);
  std::u16string name = u"Label";
  std::copy(name.begin(), name.end(), e.name);
  e.style = style;
  e.style.charSpacing = 0;
  e.alignment = kTEAlignLeft;
  EXPECT_TRUE(AddTextFormatEntry(&list.formats, &e));
  SetDocTextFormats(GetDocumentRecord(w), &list);
  return e.key;
}

// A document as the viewer makes it, in front: its layers under a root
// object.
inline WindowRef OpenViewerDocument() {
  WindowRef w = 0;
  EXPECT_EQ(Win_NewWindow(&w, Rect{10, 10, 210, 310}, WIN_KIND_DOCUMENT, u"doc"), 0);
  Win_SetWindowData(w, NewDocumentWithLayers());
  Win_SelectWindow(w);
  return w;
}

// What reading a metafile into a window left.
struct CgmReadResult {
  int faulty = 0;          // elements logged as faulty
  int stop = 0;            // the status that ended reading, 0 at the end
  bool truncated = false;  // the data ended before END METAFILE
};

// Reads the metafile bytes (binary, or clear text) into the document of the
// window, through the reader's document seam; the read itself must succeed.
// The reader is handed back for looking at its record; options, when given,
// replace the reader's own before reading; style readers, when given, read
// the preference structure's text formats and callout styles.
inline std::unique_ptr<CgmMemoryReader> ReadCgmWithReader(
    WindowRef w, const std::vector<uint8_t>& bytes, const CgmReaderOptions* options = nullptr,
    int16_t encoding = kCgmEncodingBinary, const CgmPrefStyleReaders* styleReaders = nullptr) {
  auto reader = std::make_unique<CgmMemoryReader>(bytes, encoding);
  reader->rec->window = w;
  reader->rec->styleReaders = styleReaders;
  if (options) reader->rec->options = *options;
  reader->rec->documentSeam = CgmImportDocumentSeam();
  {
    ObjDocumentScope scope(GetDocumentRecord(w));
    EXPECT_EQ(ReadCgmMetafile(reader->rec), kNoErr);
  }
  return reader;
}

// As ReadCgmWithReader, keeping only what the read left.
inline CgmReadResult ReadCgmInto(WindowRef w, const std::vector<uint8_t>& bytes,
                                 int16_t encoding = kCgmEncodingBinary) {
  auto reader = ReadCgmWithReader(w, bytes, nullptr, encoding);
  return CgmReadResult{reader->rec->faultyCount, reader->rec->stopStatus, reader->rec->truncated};
}

// The objects of a chain, in order.
inline std::vector<GrObjectHandle> ObjectChain(GrObjectHandle first) {
  std::vector<GrObjectHandle> out;
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) out.push_back(o);
  return out;
}

// The shape of the document's tree from its dump: per object its type and
// whether it clips its children, indented by depth.
inline std::string DocTreeShape(WindowRef w) {
  std::string dump = ObjDumpTree(GetDocFirstObject(GetDocumentRecord(w))), out;
  size_t at = 0;
  while (at < dump.size()) {
    size_t end = dump.find('\n', at);
    std::string line = dump.substr(at, end - at);
    at = end + 1;
    size_t indent = line.find_first_not_of(' ');
    out += line.substr(0, line.find(' ', indent));
    if (line.find(" sub ") != std::string::npos) out += " sub";
    out += "\n";
  }
  return out;
}
