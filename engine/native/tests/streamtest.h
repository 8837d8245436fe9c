// streamtest.h: object streams written by the writer and read by the
// reader, on their own (without a whole file), for the record tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/document/model/layers.h"
#include "engine/native/nativerecords.h"
#include "engine/native/nativestream.h"
#include "engine/native/tests/nativefixture.h"
#include "engine/native/tests/nattest.h"
#include "qor_common/memory/tests/refuseone.h"

namespace nattest {

class StreamTest : public NativeWindowsTest {
 protected:
  void SetUp() override {
    NativeWindowsTest::SetUp();
    window_ = NewUntitledDocumentWindow();
    doc_ = GetDocumentRecord(window_);
    scope_ = std::make_unique<ObjDocumentScope>(doc_);
  }
  void TearDown() override {
    for (GrObjectHandle& o : owned_) OBJ_DisposeList(&o);
    owned_.clear();
    scope_.reset();
    NativeWindowsTest::TearDown();
  }

  // The objects written one after the other by one write state (as a save
  // makes it: version 2594, the attribute defaults), then 0xFF0F; depth3D
  // above 0 writes them as inside a 3D group. The bytes of the stream.
  std::vector<uint8_t> Write(std::initializer_list<GrObjectHandle> objects, int16_t depth3D = 0,
                             bool wide = false, int* status = nullptr) {
    const std::string path = Path("stream" + std::to_string(++files_) + ".bin");
    FileRecord f{};
    OS_InitFileRecord(U16(path).c_str(), &f);
    EXPECT_EQ(OS_OpenFile(&f, kFileOpenReadWrite, true), 0);
    EXPECT_EQ(OS_StartFileBuffer(&f, 409600, kFileBufferWrite), 0);
    NativeStreamState s;
    InitStreamState(&s);
    s.doc = doc_;
    s.file = &f;
    s.version = s.writerVersion = 2594;
    s.wide = wide ? 1 : 0;
    s.depth3D = depth3D;
    int st = 0;
    for (GrObjectHandle o : objects)
      if (st == 0) st = WriteObjectRecord(&s, o);
    if (st == 0) st = WriteStreamTag(&s, kTagEndOfList);
    DisposeStreamState(&s);
    OS_FlushFileBuffer(&f);
    OS_EndFileBuffer(&f);
    OS_CloseFile(&f);
    if (status) *status = st;
    else EXPECT_EQ(st, 0);
    return ReadAll(path);
  }

  // Reads a stream of the version into a list (the objects in reading
  // order: the first written first). *status: the read's status, with the
  // end of the list as 0.
  GrObjectHandle Read(const std::vector<uint8_t>& bytes, uint32_t version, int* status, bool wide = false,
                      uint32_t writer = 0, bool in3DGroup = false) {
    MemFile m(bytes, U16(Path("read.qor")).c_str());
    NativeStreamState s;
    InitStreamState(&s);
    s.doc = doc_;
    s.file = m.get();
    s.version = version;
    s.writerVersion = writer ? writer : version;
    s.wide = wide ? 1 : 0;
    s.document3D = in3DGroup ? 1 : 0;
    GrObjectHandle list = nullptr;
    int st = ReadObjectStream(&s, &list);
    if (st == kErrEndOfData) st = 0;
    DisposeStreamState(&s);
    *status = st;
    // Pushed to the front as read: reversed, the first written comes first.
    GrObjectHandle ordered = nullptr;
    while (list) {
      GrObjectHandle o = list;
      UnlinkObject(&list, o);
      PushObject(&ordered, o);
    }
    owned_.push_back(ordered);
    return ordered;
  }
  // Reads a stream of version 2594 with the reader's own allocation n
  // refused (RefuseNth: not the file's, which is in memory); *back, owned by
  // the test, is what it read, in reading order reversed. The read's status,
  // with the end of the list as 0.
  int ReadRefusing(const std::vector<uint8_t>& bytes, int n, GrObjectHandle* back) {
    MemFile m(bytes, U16(Path("read.qor")).c_str());
    NativeStreamState s;
    InitStreamState(&s);
    s.doc = doc_;
    s.file = m.get();
    s.version = s.writerVersion = 2594;
    *back = nullptr;
    RefuseNth refuse(n);
    int st = ReadObjectStream(&s, back);
    refuse.Restore();
    DisposeStreamState(&s);
    Own(*back);
    return st == kErrEndOfData ? kNoErr : st;
  }
  GrObjectHandle ReadOk(const std::vector<uint8_t>& bytes, uint32_t version = 2594, bool wide = false) {
    int status = -1;
    GrObjectHandle list = Read(bytes, version, &status, wide);
    EXPECT_EQ(status, 0);
    return list;
  }
  // Objects made by a test, freed after it.
  GrObjectHandle Own(GrObjectHandle o) {
    owned_.push_back(o);
    return o;
  }
  static GrObjectHandle Nth(GrObjectHandle list, int n) {
    while (list && n-- > 0) list = OBJ_Header(list)->next;
    return list;
  }
  static int Count(GrObjectHandle list) {
    int n = 0;
    for (; list; list = OBJ_Header(list)->next) ++n;
    return n;
  }

  // A stream built from the format's tables: what the callback adds, then
  // 0xFF0F.
  template <class F>
  static std::vector<uint8_t> Stream(F add) {
    natfix::W w;
    add(w);
    natfix::End(w);
    return w.b;
  }

  WindowRef window_ = 0;
  DocumentRecord* doc_ = nullptr;
  std::vector<GrObjectHandle> owned_;
  std::unique_ptr<ObjDocumentScope> scope_;
  int files_ = 0;
};

}  // namespace nattest
