// Fuzz target: the native animation block. Each input is read as the
// payload of a 0xFB00 block (after its tag), narrow or wide by its first
// byte; a list that reads is handed to an animatable object, normalised as
// the player does before it schedules, evaluated over its steps, written
// again as a save writes it, and freed, so that every record the reader made
// is checked, used, stored and released.
//
// Seeds: blocks of every atom kind, made by make-corpus.py in this folder.
#include <cstdint>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "engine/document/model/objinfo.h"
#include "engine/native/nativestream.h"
#include "engine/animation/tests/animparts.h"
#include "engine/animation/animblock.h"
#include "engine/animation/animmodel.h"
#include "qor_common/files/osfile.h"
#include "qor_common/strings/oscharset.h"
#include "qor_common/memory/osmemhandles.h"

namespace {
std::u16string gOutPath;  // where each block is written again

void Evaluate(Handle seq) {
  const double total = AnimSequenceDuration(seq);
  for (Handle st = AnimSeq(seq)->steps; st; st = AnimStp(st)->next)
    for (Handle a = AnimStp(st)->atoms; a; a = AnimAtm(a)->next) {
      const double d = AnimStp(st)->duration;
      for (double t : {0.0, d / 2, d, total + 1}) {
        Matrix3 m3 = kIdentityMatrix3;
        Matrix4 m4 = kIdentityMatrix4;
        float f = 1;
        int16_t i = 1;
        uint16_t rgb[3] = {1, 2, 3};
        AnimTransformMatrix3(&m3, t, d, a);
        AnimTransformMatrix4(&m4, t, d, a);
        AnimEvalFloatAttr(a, &f, t, d);
        AnimEvalIntAttr(a, &i, t, d);
        AnimEvalColorAttr(a, rgb, t, d);
        AnimEvalFlagAttr(a, &i, t, d);
      }
    }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static char folder[] = "/tmp/qorfuzzanimXXXXXX";
  if (!mkdtemp(folder)) std::abort();
  gOutPath = OS_PathFromUtf8((std::string(folder) + "/block.bin").c_str());
  AddAnimationForTests();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 20) return 0;
  // The block's bytes read from memory, as a file's buffer would hold them.
  Handle bytes = nullptr;
  if (SL_NewHandleFromBytes(int32_t(size - 1), &bytes, data + 1) != 0) return 0;
  FileRecord file{};
  OS_InitFileRecord(u"/mem/block.qor", &file);
  if (OS_StartMemoryBuffer(&file, bytes) != 0) {
    SL_DisposeHandle(bytes);
    return 0;
  }
  NativeStreamState s;
  InitStreamState(&s);
  s.file = &file;
  s.version = 2594;
  s.wide = data[0] & 1;
  if (AnimReadBlock(&s) == 0 && s.pendingSequences) {
    GrObjectHandle obj = NewObject(2, GROBJ_RECTANGLE);
    Handle info = nullptr;
    if (obj && NewObjectInfo(&info) == 0 && OBJ_SetInfo(obj, info) == 0) {
      NAT_TakePendingBlocks(&s, obj, false);
      for (Handle q = OBJ_Sequences(obj); q; q = AnimSeq(q)->next) {
        if (AnimResetSequence(q) != 0) break;
        Evaluate(q);
      }
      FileRecord out{};
      OS_InitFileRecord(gOutPath.c_str(), &out);
      if (OS_OpenFile(&out, kFileOpenReadWrite, true) == 0) {
        OS_StartFileBuffer(&out, 65536, kFileBufferWrite);
        NativeStreamState w;
        InitStreamState(&w);
        w.file = &out;
        w.version = 2594;
        w.wide = s.wide;
        AnimWriteBlock(&w, obj);
        DisposeStreamState(&w);
        OS_FlushFileBuffer(&out);
        OS_EndFileBuffer(&out);
        OS_CloseFile(&out);
      }
    }
    OBJ_DisposeList(&obj);
  }
  DisposeStreamState(&s);
  OS_EndFileBuffer(&file);
  return 0;
}
