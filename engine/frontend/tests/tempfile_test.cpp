// Temporary files: named from the local time, made exclusively in the
// user's private "temp" folder, another name when one is taken.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "engine/frontend/festartup.h"
#include "engine/frontend/tests/privatedirs.h"
#include "qor_common/osutils/osdatetime.h"

namespace {

int gTick = 0;
// 9:05:07.040, one millisecond later at every reading.
void SteppingClock(DateTimeRecord* out) {
  *out = DateTimeRecord{2026, 12, 14, 9, 5, 7, 2, static_cast<uint16_t>(40 + gTick++)};
}

TEST(TempFileTest, NamedFromTheTimeAndNeverTakingAnExistingFile) {
  OS_ClockProc old = OS_SetClockProc(SteppingClock);
  gTick = 0;
  char first[4096], second[4096];
  ASSERT_EQ(NewTempFile(nullptr, first, sizeof(first)), 0);
  std::string folder = PrivateConfigHome() + "/KORVATH/QorDraw/temp/";
  EXPECT_EQ(std::string(first), folder + "qortmp95740");
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The same moment again finds the name taken and moves on.
  gTick = 0;
  ASSERT_EQ(NewTempFile(nullptr, second, sizeof(second)), 0);
  EXPECT_EQ(std::string(second), folder + "qortmp95741");
  // A name asked for is tried first; taken, it falls back to the time.
  char third[4096];
  ASSERT_EQ(NewTempFile("mine.tmp", third, sizeof(third)), 0);
  EXPECT_EQ(std::string(third), folder + "mine.tmp");
  ASSERT_EQ(NewTempFile("mine.tmp", third, sizeof(third)), 0);
  EXPECT_NE(std::string(third), folder + "mine.tmp");
  // A name that would leave the folder is not used.
  ASSERT_EQ(NewTempFile("../escape", third, sizeof(third)), 0);
  EXPECT_EQ(std::string(third).rfind(folder + "qortmp", 0), 0u);
  OS_SetClockProc(old);
}

}  // namespace
