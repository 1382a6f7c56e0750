/*
 * Pins down the property behaviour of a bare TZipCommon: its defaults, the limits its setters
 * apply, and the places where setting one property changes another. The tests mostly set a value
 * and read it back through the getter, often from a table of input and expected result with a
 * fresh component per row, so no row inherits state. Three tests reach outside the component: to a
 * small archive on disk, to temporary folders that come and go, and to raw memory and a forked
 * child for the handling of passwords.
 */
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <new>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/component/Base.h"
#include "platform/tempfiles.h"

namespace fs = std::filesystem;

// Reads the values before any setter has run, so a changed default shows here first. The type
// names are compared with their padding, because the trailing blanks are part of the text.
TEST(BaseProperties, Defaults) {
  TZipCommon c;
  EXPECT_EQ(c.ArcType(), atNA);
  EXPECT_EQ(c.EncryptionMethod(), emNone);
  EXPECT_EQ(c.PasswordAttempts(), 3);
  EXPECT_EQ(c.StoredDirNames(), sdRelative);
  EXPECT_TRUE(c.UseStoredDirs());
  EXPECT_EQ(c.OverwriteMode(), omOverwrite);
  EXPECT_FALSE(c.ConfirmOverwrites());
  EXPECT_EQ(c.DateAttribute(), daFileDate);
  EXPECT_EQ(c.DeleteOptions(), doAllowUndo);
  EXPECT_EQ(c.Attributes(), (TvovFileAttributes{fsZeroAttr, fsReadOnly, fsArchive, fsCompressed, fsEncrypted}));
  EXPECT_EQ(c.AttributesEx(), TvovFileAttributes{fsReparsePoints});
  EXPECT_FALSE(c.IncludeHiddenDirs());
  EXPECT_TRUE(c.RecurseDirs());
  EXPECT_FALSE(c.TranslateOemChar());
  EXPECT_EQ(c.StreamType(), stFile);
  EXPECT_EQ(c.ZipCmntBufSize(), 0);
  EXPECT_FALSE(c.EncryptHeaders());
  EXPECT_FALSE(c.GetCancel());
  EXPECT_EQ(c.VersionYear(), 2011);
  EXPECT_EQ(c.VersionMonth(), 4);
  EXPECT_EQ(c.GetDefaultVersion(), 10);
  EXPECT_EQ(c.GetDefaultBufSize(), 65536);
  EXPECT_EQ(c.GetArcTypeName(), "Not avail. ");
  c.SetArcType(atZipMV);
  EXPECT_EQ(c.GetArcTypeName(), "Zip MVol  ");
}

// ArcType's setter: with an archive file the file's type is detected again whatever is given;
// without one the value is taken.
TEST(BaseProperties, SetArcTypeDetectsAgainWhileAnArchiveIsSet) {
  const std::string dir = qp::platform::PrivateTempDir();
  const std::string zip = dir + "/settype.zip";
  {
    std::string bytes(22, '\0');  // an empty zip archive: its end record, padded past 19 bytes
    bytes.replace(0, 4, std::string("PK\x05\x06", 4));
    FILE* f = std::fopen(zip.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    // Closing flushes the bytes to disk. Before that the 22 bytes may still sit in the stdio
    // buffer, and detection would see an empty file.
    std::fclose(f);
  }
  TZipCommon c;
  c.SetArcType(atTar);
  EXPECT_EQ(c.ArcType(), atTar);
  c.SetArchiveFile(zip);
  // Only a type other than atTar is asked for here; the second SetArcType(atTar) must then leave
  // that detected value standing.
  const TArcType detected = c.ArcType();
  EXPECT_NE(detected, atTar);
  c.SetArcType(atTar);
  EXPECT_EQ(c.ArcType(), detected);
  std::remove(zip.c_str());
}

TEST(BaseProperties, VersionStampParsing) {
  struct Case { const char* text; int y, m, d; };
  const Case cases[] = {{"2011.04.01", 2011, 4, 1}, {" 2020 . 7 ", 2020, 7, 0}, {"", 0, 0, 0}, {"1.2.3.4", 1, 2, 3}};
  for (const auto& c : cases) {
    TParseVersion v(c.text);
    EXPECT_EQ(v.Year, c.y) << c.text;
    EXPECT_EQ(v.Month, c.m) << c.text;
    EXPECT_EQ(v.Day, c.d) << c.text;
  }
}

// A password given while the method is emNone switches to emZip_V2, and an empty password switches
// back to emNone. A method already chosen survives a non-empty password, so emAes2_256 with
// "secret" stays as it is.
TEST(BaseProperties, PasswordCouplesEncryptionMethod) {
  struct Case {
    TEncryptionMethod before;
    const char* password;
    TEncryptionMethod after;
  };
  const Case cases[] = {
      {emNone, "secret", emZip_V2},       {emZip_V2, "", emNone},         {emAes2_256, "", emNone},
      {emAes2_256, "secret", emAes2_256}, {emAes1_128, "x", emAes1_128}, {emZip_V2, "other", emZip_V2},
      {emNone, "", emNone},
  };
  for (const auto& c : cases) {
    TZipCommon z;
    // The method has to be set first, because SetPassword is the call that adjusts it.
    z.SetEncryptionMethod(c.before);
    z.SetPassword(c.password);
    EXPECT_EQ(z.EncryptionMethod(), c.after) << EnumName(c.before) << " + '" << c.password << "'";
    EXPECT_EQ(z.Password(), c.password);
  }
}

// A replaced password is overwritten where it lay, and nothing of a short one (kept inside the
// component) survives the component; once a password is held the process leaves no core dump.
TEST(BaseProperties, PasswordsAreWipedAndKeepCoreDumpsAway) {
  {
    TZipCommon c;
    // The 10-character secret fits inside the string object with the usual standard libraries,
    // while the 48 characters need a heap buffer, so both places are checked.
    for (const std::string& secret : {std::string("pw-short-1"), std::string(48, 'S')}) {
      c.SetPassword(secret);
      const char* at = c.Password().data();
      c.SetPassword("");
      // The string keeps its buffer when emptied: the bytes there must be gone.
      EXPECT_EQ(std::string(at, secret.size()), std::string(secret.size(), '\0')) << secret.size();
    }
  }
  // Placement new into a local buffer lets the bytes be read after the destructor has run: the
  // explicit destructor call ends the object but leaves the storage in place.
  alignas(TZipCommon) unsigned char storage[sizeof(TZipCommon)];
  auto* c = new (storage) TZipCommon;
  c->SetPassword("pw-inside-1");
  c->~TZipCommon();
  const std::string raw(reinterpret_cast<const char*>(storage), sizeof storage);
  EXPECT_EQ(raw.find("pw-inside-1"), std::string::npos);

  // The dumpable flag belongs to the whole process, so it is changed in a child and the test
  // runner keeps its own. The child answers through its exit status, and _exit leaves out the exit
  // handlers and stdio buffers it inherited from the parent.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_DUMPABLE, 1);  // as a process that never held a password
    // The flag must really read 1 beforehand, or finding 0 afterwards would not show that
    // SetPassword cleared it.
    const bool before = ::prctl(PR_GET_DUMPABLE) == 1;
    TZipCommon held;
    held.SetPassword("x");
    ::_exit(before && ::prctl(PR_GET_DUMPABLE) == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // WIFEXITED comes first because the exit status means something only after a normal exit; a
  // child killed by a signal fails the test too.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Both mask lists keep their first 100 items in order and drop the rest without an error: of 150
// masks the last one kept is "*.99".
TEST(BaseProperties, MaskListsKeepAtMostHundred) {
  for (std::size_t n : {0u, 1u, 99u, 100u, 101u, 150u}) {
    std::vector<std::string> masks;
    for (std::size_t i = 0; i < n; ++i) masks.push_back("*." + std::to_string(i));
    TZipCommon z;
    z.SetFileSpec(masks);
    z.SetExcludeSpec(masks);
    const std::size_t kept = std::min<std::size_t>(n, 100);
    ASSERT_EQ(z.FileSpec().size(), kept) << n;
    ASSERT_EQ(z.ExcludeSpec().size(), kept) << n;
    // With n = 0 the list is empty, and front() or back() on it would be undefined.
    if (kept) {
      EXPECT_EQ(z.FileSpec().front(), "*.0");
      EXPECT_EQ(z.FileSpec().back(), "*." + std::to_string(kept - 1));
    }
  }
  TZipCommon z;  // Passwords take the whole list
  z.SetPasswords(std::vector<std::string>(150, "p"));
  EXPECT_EQ(z.Passwords().size(), 150u);
}

// The setter moves values into 2000 to 32767: -5 becomes 2000 and 40000 becomes 32767. The
// untouched default of 0 lies outside that range, since nothing has been set yet.
TEST(BaseProperties, ZipCmntBufSizeClamps) {
  const std::pair<int, int> cases[] = {{100, 2000},     {1999, 2000},   {2000, 2000},   {32000, 32000},
                                       {32767, 32767}, {32768, 32767}, {40000, 32767}, {-5, 2000}};
  for (auto [in, out] : cases) {
    TZipCommon z;
    z.SetZipCmntBufSize(in);
    EXPECT_EQ(z.ZipCmntBufSize(), out) << in;
  }
}

TEST(BaseProperties, TempDirFallsBackToPrivateTempFolder) {
  const std::string privateDir = qp::platform::PrivateTempDir() + "/";
  ASSERT_FALSE(privateDir.empty());
  // The process id in the name keeps test processes running at the same time out of each other's
  // folder, which this test deletes.
  const fs::path own = fs::temp_directory_path() / ("qp_tempdir_" + std::to_string(getpid()));
  fs::create_directories(own);
  struct Case { std::string set; std::string expect; };
  // An empty or nonexistent folder gives the private one. An existing folder comes back with
  // exactly one closing slash, whether or not it was given with one.
  const Case cases[] = {
      {"", privateDir},
      {"/nonexistent/qp/folder", privateDir},
      {own.string(), own.string() + "/"},
      {own.string() + "/", own.string() + "/"},
  };
  for (const auto& c : cases) {
    TZipCommon z;
    z.SetTempDir(c.set);
    EXPECT_EQ(z.TempDir(), c.expect) << "'" << c.set << "'";
  }
  // A stored folder that disappears later is replaced on the next read.
  TZipCommon z;
  z.SetTempDir(own.string());
  fs::remove_all(own);
  EXPECT_EQ(z.TempDir(), privateDir);
  TZipCommon unset;
  EXPECT_EQ(unset.TempDir(), privateDir);
}

TEST(BaseProperties, SetAttributeByOrdinal) {
  TZipCommon z;
  z.SetAttribute(fsHidden, true);
  // fsReadOnly is in the default set, so this call really removes a member.
  z.SetAttribute(fsReadOnly, false);
  z.SetAttributeEx(fsDirectory, true);
  z.SetAttribute(16, true);  // ignored
  z.SetAttribute(-1, true);  // ignored
  EXPECT_TRUE(z.Attributes().Contains(fsHidden));
  EXPECT_FALSE(z.Attributes().Contains(fsReadOnly));
  // fsReparsePoints has ordinal 9, so the bits from 10 up must still be clear after the calls with
  // 16 and -1.
  EXPECT_EQ(z.Attributes().Bits() >> 10, 0u);
  // The new member joins the default fsReparsePoints instead of replacing it.
  EXPECT_EQ(z.AttributesEx(), (TvovFileAttributes{fsReparsePoints, fsDirectory}));
}
