// The header's layouts and the password field: fixture headers of every
// layout with and without password, the redlining rule, refusals, and the
// writer's bytes against the fixture's.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/native/fileformat.h"
#include "engine/native/nativeheader.h"
#include "engine/native/nativepassword.h"
#include "engine/native/tests/nativefixture.h"
#include "engine/native/tests/nattest.h"
#include "qor_common/files/ospaths.h"
#include "qor_common/osutils/osutils.h"

namespace {

using natfix::HeaderSpec;
using nattest::MemFile;

// Zeros fill a header of, say, 72 bytes up to 512. Input longer than that would be cut, so this is
// for headers alone.
std::vector<uint8_t> Padded(std::vector<uint8_t> b) {
  b.resize(512, 0);  // a real file goes on with its directory and tables
  return b;
}

// The header is a copy and stays all zero when the reader hands out none. That is why the refused
// cases below expect version 0.
struct Read {
  int status;
  NativeFileHeader h{};
};
// The name matters as well as the bytes, since the redlining rule looks at how it ends. The handle
// is freed here on every path that returned one, so callers have nothing to release.
Read ReadHeader(const std::vector<uint8_t>& bytes, const char16_t* name = u"/mem/drawing.qor") {
  MemFile f(bytes, name);
  Handle out = nullptr;
  Read r{ReadNativeHeader(&out, f.get())};
  if (out) {
    r.h = *NAT_Header(out);
    SL_DisposeHandle(out);
  }
  return r;
}

// The host's password, the per-open password and the settings outlast a single read, so a test
// could disturb the next one. The member is created before each test body and destroyed after it.
class Header : public ::testing::Test {
  nattest::PasswordReset passwords_;
};

TEST_F(Header, LayoutsWithAndWithoutPassword) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* host;  // the host's password
    int status;
    uint32_t version;
  };
  HeaderSpec plain;
  plain.bounds[1] = 12.5f;
  HeaderSpec zero = plain;
  zero.zeroField = true;
  HeaderSpec locked = plain;
  locked.password = "abc";
  HeaderSpec v2565 = locked;
  v2565.version = v2565.writer = 2565;
  HeaderSpec v1792 = locked;
  v1792.version = v1792.writer = 1792;
  HeaderSpec v1536 = locked;
  v1536.version = v1536.writer = 1536;
  HeaderSpec v1280 = locked;
  v1280.version = v1280.writer = 1280;
  v1280.oldScheme = true;
  HeaderSpec foreignField = plain;  // another program's scrambled empty password, a plain magic
  foreignField.zeroField = true;
  HeaderSpec foreignKey = locked;   // masked under another program's key: not ours to read
  foreignKey.maskPassword = "their key";
  HeaderSpec z1536 = plain;
  z1536.magic = "QORZ";
  z1536.version = z1536.writer = 1536;
  HeaderSpec newer = plain;
  // Higher than 2594, the version this engine writes. The status is kErrNotThisLayout and not
  // kErrBadFile, which keeps a newer file apart from a damaged one.
  newer.version = 2600;
  HeaderSpec between = plain;
  between.version = 1300;
  // Of the locked headers, those of 2565 and 2594 open whatever the host's password is, while 1792
  // and older need the right one. A header masked under another key fails even as 2594, because
  // its magic cannot be recovered. The last case is not padded, as its point is that the data ends
  // too early.
  const Case cases[] = {
      {"2594, zero field", Padded(natfix::Header(zero)), "", 0, 2594},
      {"2594, scrambled empty password", Padded(natfix::Header(plain)), "", 0, 2594},
      {"2594, password, right host password", Padded(natfix::Header(locked)), "abc", 0, 2594},
      {"2594, password, no host password: opens", Padded(natfix::Header(locked)), "", 0, 2594},
      {"2565, password, wrong host password: opens", Padded(natfix::Header(v2565)), "xyz", 0, 2565},
      {"1792, password, right", Padded(natfix::Header(v1792)), "abc", 0, 1792},
      {"1792, password, wrong", Padded(natfix::Header(v1792)), "xyz", kErrPassword, 0},
      {"1536, password, missing", Padded(natfix::Header(v1536)), "", kErrPassword, 0},
      {"1280, old scheme, right", Padded(natfix::Header(v1280)), "abc", 0, 1280},
      {"1280, old scheme, wrong", Padded(natfix::Header(v1280)), "xyz", kErrPassword, 0},
      {"plain magic, foreign field", Padded(natfix::Header(foreignField)), "", 0, 2594},
      {"masked under another key", Padded(natfix::Header(foreignKey)), "abc", kErrPassword, 0},
      {"QORZ below 1792", Padded(natfix::Header(z1536)), "", kErrBadFile, 0},
      {"newer than this engine", Padded(natfix::Header(newer)), "", kErrNotThisLayout, 0},
      {"a version never written", Padded(natfix::Header(between)), "", kErrNotThisLayout, 0},
      {"784, layout 768", Padded(natfix::Header768(784, 1, "Old tag")), "", 0, 784},
      {"tagged 609", Padded(natfix::TaggedHeader(609, "Release two")), "", 0, 609},
      {"no native file", Padded({'%', 'P', 'D', 'F'}), "", kErrBadFile, 0},
      {"too short for a header", {'Q', 'O', 'R', 'F', 0, 0}, "", kErrEndOfData, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(NAT_SetHostPassword(c.host));
    const Read r = ReadHeader(c.bytes);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.h.version, c.version);
    // A file that opens with a password not its own leaves no per-open one.
    char current[32];
    GetCurrentPassword(current);
    // Holds for refused files too: trying passwords must not change the one in force.
    EXPECT_STREQ(current, c.host);
  }
}

TEST_F(Header, FieldsOfEachLayout) {
  HeaderSpec spec;
  spec.magic = "QORZ";
  // Version and writer differ on purpose, so a reader that mixed up the two fields would be found
  // out.
  spec.version = 1793;
  spec.writer = 1792;
  spec.word = 7;
  spec.kind3D = 2;
  spec.wide = 1;
  // Gives -2.5, -1.5, -0.5, 0.5, 1.5 and 2.5. The first value is checked as minY and the last as
  // minZ, so the order in the file is not the usual x, y, z.
  for (int i = 0; i < 6; ++i) spec.bounds[i] = static_cast<float>(i) - 2.5f;
  spec.password = "pw";
  ASSERT_TRUE(NAT_SetHostPassword("pw"));
  Read r = ReadHeader(Padded(natfix::Header(spec)));
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.h.magic, kCompressedMagic);
  EXPECT_EQ(r.h.writerVersion, 1792u);
  EXPECT_EQ(r.h.headerWord, 7);
  EXPECT_EQ(r.h.kind3D, 2);
  EXPECT_EQ(r.h.wideText, 1);
  EXPECT_EQ(r.h.bounds.minY, -2.5f);
  EXPECT_EQ(r.h.bounds.minZ, 2.5f);
  // This layout stores no creator tag, so the reader fills in the fixed text. The older layouts
  // below bring their own.
  EXPECT_STREQ(r.h.creatorTag, kNoCreatorTag);

  r = ReadHeader(Padded(natfix::Header768(768, 1, "Old tag")));
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.h.kind3D, 1);
  EXPECT_EQ(r.h.headerWord, 1);
  EXPECT_EQ(r.h.bounds.maxX, 4.0f);
  EXPECT_STREQ(r.h.creatorTag, "Old tag");

  r = ReadHeader(Padded(natfix::TaggedHeader(512, "Release two")));
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.h.magic, kNativeMagic);
  EXPECT_STREQ(r.h.creatorTag, "Release two");
  EXPECT_EQ(r.h.bounds.maxX, 400.0f);
  EXPECT_EQ(r.h.bounds.maxZ, 0.0f);
}

TEST_F(Header, Layout768UnmasksWithTheMacFormOfThePassword) {
  // The host's password in code page 1252 ("caf" + e acute); the old file's
  // system wrote that e as the Mac byte 0x8E.
  const std::string host = "caf\xE9";
  const std::string mac = "caf\x8E";
  ASSERT_TRUE(NAT_SetHostPassword(host.c_str()));
  // The two forms differ in the fourth byte alone, 0xE9 against 0x8E. Unmasking with the host's
  // form would spoil every byte that this character covers, so the right version and tag show that
  // the Mac form was used.
  const Read r = ReadHeader(Padded(natfix::Header768(784, 0, "Tag", host, mac)));
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.h.version, 784u);
  EXPECT_STREQ(r.h.creatorTag, "Tag");
}

TEST_F(Header, RedliningFilesCarryTheirOwnPassword) {
  HeaderSpec red;
  red.password = "dorvint";
  HeaderSpec red1792 = red;
  // Layout 1792 insists on the right password, so a file of this version opens only if the name
  // rule applies. With 2594 the file opens either way, and the current password has to show
  // whether the rule was used.
  red1792.version = red1792.writer = 1792;
  ASSERT_TRUE(NAT_SetHostPassword("host"));
  struct Case {
    const HeaderSpec* spec;
    const char16_t* name;
    int status;
    const char* current;
  } cases[] = {
      {&red, u"/x/PUMP_RL.QVD", 0, "dorvint"},       // the name in capitals, layout 2594
      {&red1792, u"/x/pump_rl.qor", 0, "dorvint"},
      {&red1792, u"/x/pump_rl.qvd", kErrPassword, "host"},  // 1792 looks for "_rl.qor" only
      {&red, u"/x/pump.qor", 0, "host"},              // not a redlining name: opens, as 2594 does
  };
  for (const Case& c : cases) {
    // Clears the per-open password left by the round before. Otherwise the redlining password
    // would still be current in the cases that expect the host's.
    SetFilePassword(nullptr);
    const Read r = ReadHeader(Padded(natfix::Header(*c.spec)), c.name);
    EXPECT_EQ(r.status, c.status);
    char current[32];
    GetCurrentPassword(current);
    EXPECT_STREQ(current, c.current);
  }
}

TEST_F(Header, OtherSettingsReadAndWriteAlike) {
  // Starts from the settings in force, so anything the text does not name keeps its value.
  NativePasswordSettings s = *NAT_PasswordSettings();
  NAT_ParsePasswordSettings(
      "# ours\npassword key: Zz9!\npassword constant: 1234ABCD\nredlining password: other\n"
      "password key: too long\n",
      &s);
  // The key is exactly four characters. The later line with a longer one is ignored and does not
  // replace or shorten the first. The length is passed because the key need not end in a zero.
  EXPECT_EQ(std::string(s.key, 4), "Zz9!");
  EXPECT_EQ(s.constant, 0x1234ABCDu);
  EXPECT_STREQ(s.redliningPassword, "other");
  NAT_SetPasswordSettings(&s);
  uint8_t field[32];
  ScramblePassword("secret", PasswordScheme::kNew, field);
  char back[32];
  EXPECT_TRUE(UnscramblePassword(field, PasswordScheme::kNew, back));
  EXPECT_STREQ(back, "secret");
  // The key repeats every four bytes, so byte 10 meets its character at index 10 % 4 = 2. "secret"
  // ends before that place, which leaves the bare key character.
  EXPECT_EQ(field[10], static_cast<uint8_t>('9'));  // 0 XOR the key's third character
  // The fixture's bytes follow the built-in values, which no longer apply.
  NAT_SetHostPassword("abc");
  HeaderSpec locked;
  locked.password = "abc";
  EXPECT_NE(ReadHeader(Padded(natfix::Header(locked))).status, 0);
}

// An installation names its own values in the preferences folder.
TEST_F(Header, SettingsComeFromThePreferencesFolder) {
  char16_t folder[kOSPathChars];
  ASSERT_TRUE(OS_GetPrefsFolder(folder));
  const std::string path = OS_PathToUtf8(folder) + "/nativefiles.prf";
  nattest::WriteAll(path, std::vector<uint8_t>{'p', 'a', 's', 's', 'w', 'o', 'r', 'd', ' ', 'k', 'e', 'y',
                                               ':', ' ', 'A', 'b', 'C', 'd', '\n'});
  NAT_LoadPasswordSettings();
  EXPECT_EQ(std::string(NAT_PasswordSettings()->key, 4), "AbCd");
  EXPECT_EQ(NAT_PasswordSettings()->constant, 0x5A17C3E9u);  // not named: the default
  // Loading again without the file brings back the built-in key, so each load starts from the
  // defaults and not from the values loaded before. Removing the file also keeps it from affecting
  // other tests.
  std::remove(path.c_str());
  NAT_LoadPasswordSettings();
  EXPECT_EQ(std::string(NAT_PasswordSettings()->key, 4), "QvKy");
}

// The writer's header against the fixture's bytes, then read back.
TEST_F(Header, WriterBytesMatchTheFormat) {
  TS_TempDir dir("qorhdr");
  // "pw2007": its mask turns the magic's first byte to 0, which must not
  // keep the reader from unmasking.
  for (const char* password : {"", "secret", "pw2007"}) {
    SCOPED_TRACE(password);
    // WriteNativeHeader takes no password and uses the current one, so it has to be set before the
    // call. The fixture gets the same one through its spec.
    NAT_SetHostPassword(password);
    NativeFileHeader h{};
    h.magic = kNativeMagic;
    h.version = 1536;  // a header read from an older file: written as 2594
    h.writerVersion = 1536;
    h.headerWord = 1;
    h.kind3D = 2;
    h.wideText = 1;
    h.bounds = FloatBounds3D{1, 2, 3, 4, 5, 6};
    // The layout written has no place for a tag. The comparison below passes only if the writer
    // leaves it out.
    std::strcpy(h.creatorTag, "Tag");
    Handle header = nullptr;
    ASSERT_EQ(SL_NewHandleFromBytes(sizeof(h), &header, &h), 0);
    FileRecord file{};
    const std::u16string path = OS_PathFromUtf8((dir / "h.qor").c_str());
    OS_InitFileRecord(path.c_str(), &file);
    ASSERT_EQ(OS_OpenFile(&file, kFileOpenReadWrite, true), 0);
    EXPECT_EQ(WriteNativeHeader(header, &file), 0);
    OS_CloseFile(&file);
    SL_DisposeHandle(header);

    HeaderSpec spec;
    spec.kind3D = 2;
    spec.wide = 1;
    for (int i = 0; i < 6; ++i) spec.bounds[i] = static_cast<float>(i + 1);
    spec.password = password;
    const std::vector<uint8_t> want = natfix::Header(spec);
    std::vector<uint8_t> got = nattest::ReadAll(dir / "h.qor");
    // The image must have its full size before the next line takes the first 72 bytes, which would
    // otherwise run past the end.
    ASSERT_EQ(got.size(), static_cast<size_t>(kNativeHeaderImageSize));
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 72), want);
    const Read r = ReadHeader(Padded(got));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.h.version, 2594u);
    EXPECT_EQ(r.h.writerVersion, 2594u);
    EXPECT_EQ(r.h.bounds.maxZ, 5.0f);
  }
  // A null header is refused before the file is used, as the file is null here too.
  EXPECT_EQ(WriteNativeHeader(nullptr, nullptr), kErrBadHandle);
}

}  // namespace
