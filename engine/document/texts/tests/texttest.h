// Shared set-up of the text object tests: a fixed test font, two text
// formats and the text objects' hooks, with a Handle leak check.
//
// Test font: every character advances half the size, ascent 0.8 x size,
// descent 0.2 x size, so a 10-point line is 10 points high with its baseline
// 8 points below its top. Ids 1-9 exist; id 2 has no bold or italic.
// Format 1: font 1, 10 pt. Format 2: font 3, 20 pt.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/document/grbuild.h"
#include "engine/document/grhooks.h"
#include "engine/document/textobject.h"
#include "qor_common/files/osfile.h"
#include "qor_common/strings/oscharset.h"

namespace texttest {

struct FontState {
  uint16_t id = 0;
  float size = 0;
  uint16_t face = 0;
};
inline FontState gFont;

inline const TEFontProcs kFontProcs = {
    [](uint16_t id, float size, uint16_t face) { gFont = {id, size, face}; },
    [](uint16_t* id, float* size, uint16_t* face) {
      *id = gFont.id;
      *size = gFont.size;
      *face = gFont.face;
    },
    [](const char16_t*, int32_t count, float spacing, float* out) {
      for (int32_t i = 0; i < count; ++i) out[i] = gFont.size * 0.5f * (1 + spacing);
      return 0;
    },
    [](float* ascent, float* descent) {
      *ascent = gFont.size * 0.8f;
      *descent = gFont.size * 0.2f;
    },
    [](uint16_t id) { return id >= 1 && id <= 9 ? 1 : 0; },
    []() -> uint16_t { return 1; },
    [](uint16_t id) -> int32_t { return id == 2 ? 0 : 3; },
    nullptr,
    nullptr,
    nullptr};

inline TextStyle Style(uint16_t font, float size) {
  return TextStyle{font, 0, size, kTEAutoLineSpacing, 0, 0, 0};
}

inline bool Formats(int32_t id, TextFormatEntry* out) {
  if (id != 1 && id != 2) return false;
  *out = TextFormatEntry{};
  out->key = id;
  out->style = id == 1 ? Style(1, 10) : Style(3, 20);
  out->alignment = 1;
  return true;
}

// Attributes of format 1 with every run field inherited from the format.
inline TextAttributes Attrs() {
  TextAttributes a;
  InitTextAttributes(&a);
  a.styleInfo.style.fontId = 1;
  a.styleInfo.style.size = 10;
  return a;
}

class TextObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TE_SetFontProcs(&kFontProcs);
    TE_ParagraphStyleSlot = Formats;
    savedElement_ = TE_GetDefaultElementProc();
    savedHooks_ = *OBJ_GetHooks();
    TXO_InstallTextObjects();
    handles_ = SL_CountHandlesInUse();
  }
  void TearDown() override {
    for (GrObjectHandle& o : objects_) OBJ_DisposeList(&o);
    EXPECT_EQ(SL_CountHandlesInUse(), handles_) << "a Handle leaked";
    OBJ_SetHooks(&savedHooks_);
    TE_SetDefaultElementProc(savedElement_);
    TE_ParagraphStyleSlot = nullptr;
    TE_SetFontProcs(nullptr);
  }
  // A text object at (x, y) freed at the end; a box width (mm) above 0 sets
  // the text in a frame of that width.
  GrObjectHandle Text(const std::u16string& s, float x = 0, float y = 0, float widthMm = 0,
                      TextAttributes a = Attrs()) {
    const FloatPoint3D pos{x, y, 0};
    const FloatBounds box{-50, 0, 0, widthMm};
    GrObjectHandle o = NewTextObject(&pos, widthMm > 0 ? &box : nullptr, s.c_str(), &a);
    EXPECT_NE(o, nullptr);
    objects_.push_back(o);
    return o;
  }
  static GrTextObject* T(GrObjectHandle o) { return OBJ_Rec<GrTextObject>(o); }
  static std::u16string Plain(GrObjectHandle o) {
    Handle h = nullptr;
    int32_t len = -1;
    EXPECT_EQ(TE_GetText(T(o)->text, &h, &len), 0);
    std::u16string s(static_cast<const char16_t*>(SL_HandleData(h)), static_cast<size_t>(len));
    SL_DisposeHandle(h);
    return s;
  }

  std::vector<GrObjectHandle> objects_;
  TEElementProc savedElement_ = nullptr;
  ObjectHooks savedHooks_{};
  int32_t handles_ = 0;
};

constexpr double kPt = kTextPointsPerMm;

// A private temporary file, removed at the end.
class TempFile {
 public:
  TempFile() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/qortextobj-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    const int fd = mkstemp(buf.data());
    if (fd >= 0) close(fd);
    path_ = buf.data();
  }
  ~TempFile() {
    Close();
    std::remove(path_.c_str());
  }
  FileRecord* Open(int mode) {
    Close();
    const std::u16string p = OS_PathFromUtf8(path_.c_str());
    OS_NewFileRecord(&rec_, p.c_str());
    EXPECT_EQ(OS_OpenFile(rec_, mode, true), 0);
    return rec_;
  }
  void Close() {
    if (rec_) {
      OS_CloseFile(rec_);
      OS_DisposeFileRecord(rec_);
      rec_ = nullptr;
    }
  }
  std::vector<uint8_t> Bytes() {
    Close();
    std::vector<uint8_t> out;
    if (FILE* f = std::fopen(path_.c_str(), "rb")) {
      int c;
      while ((c = std::fgetc(f)) != EOF) out.push_back(static_cast<uint8_t>(c));
      std::fclose(f);
    }
    return out;
  }
  void SetBytes(const std::vector<uint8_t>& bytes) {
    Close();
    FILE* f = std::fopen(path_.c_str(), "wb");
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }

 private:
  std::string path_;
  FileRecord* rec_ = nullptr;
};

}  // namespace texttest
