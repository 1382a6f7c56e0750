// Split sets written and joined by TZipKeeper, judged by the zip tools: zip -s makes the sets
// we join and the parts ours must equal, zip -s 0 joins ours, unzip -t tests the results.
// Disk prompts run on a fake removable drive and are answered by scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "engine/base/Err_Msgs.h"
#include "engine/formats/zip/ZipKeeper.h"
#include "keeper_util.h"
#include "tests/support/TestSupport.h"
#include "tests/zipformat/fake_disks.h"

namespace fs = std::filesystem;
using qp::test::RandomBytes;
using qp::test::ReadBytes;
using qp::test::WriteFile;
using qp::test::WriteFileMakingFolders;

namespace {

class Span : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kt::Have("/usr/bin/zip") || !kt::Have("/usr/bin/unzip"))
      GTEST_SKIP() << "zip and unzip are needed (scripts/setup.sh installs them)";
    root = tmp.Path();
    fs::create_directories(root + "/set");
  }

  // Entries small enough that none covers more than two 64 KiB parts (zip -s 0 of zip 3.0
  // joins no entry that covers three), one of them a folder, one empty.
  std::string Sample(const std::string& Name, bool Descriptors = false) {
    const std::string src = root + "/src";
    WriteFileMakingFolders(src + "/d/random.bin", RandomBytes(60000, 1));
    WriteFileMakingFolders(src + "/d/text.txt", std::string(150000, 'a'));
    WriteFileMakingFolders(src + "/A.txt", RandomBytes(50000, 2));
    WriteFileMakingFolders(src + "/a.txt", RandomBytes(50000, 3));
    WriteFileMakingFolders(src + "/empty", "");
    const std::string zip = root + "/" + Name;
    if (Descriptors)
      EXPECT_EQ(kt::Run({"/bin/sh", "-c", "cd \"$1\" && /usr/bin/zip -qr - . | cat > \"$2\"", "sh", src, zip}), 0);
    else
      EXPECT_TRUE(kt::Zip(src, {"-r", zip, "."}));
    return zip;
  }

  void Quiet(TZipKeeper& K) {
    K.SetUnattended(true);
    K.SetHowToDelete(htdFinal);
    K.OnMessage = [this](TObject*, int Code, const std::string& Text) {
      if (Code) errors.push_back(std::to_string(Code) + " " + Text);
    };
  }

  // A split of Zip into an emptied set folder as s.z01 ... s.zip, parts of PartSize bytes.
  int SplitCompat(TZipKeeper& K, const std::string& Zip, int PartSize, int MinFree) {
    fs::remove_all(root + "/set");
    fs::create_directories(root + "/set");
    Quiet(K);
    K.SetMaxVolumeSize(PartSize);
    K.SetMinFreeVolumeSize(MinFree);
    K.SetSpanOptions({spCompatName});
    return K.WriteSpannedSet(Zip, root + "/set/s.zip");
  }

  std::vector<std::string> Parts(const std::string& Folder) {
    std::vector<std::string> r;
    for (const auto& e : fs::directory_iterator(Folder)) r.push_back(e.path().filename());
    std::sort(r.begin(), r.end());
    return r;
  }

  // Stem and a two-digit part number: s.z07.
  static std::string Numbered(const std::string& Stem, int Number) {
    return Stem + (Number < 10 ? "0" : "") + std::to_string(Number);
  }

  // Where the end record starts: the last signature that has room for the record.
  static std::size_t EndRecordAt(const std::vector<uint8_t>& Part) {
    std::size_t at = Part.size() < 22 ? 0 : Part.size() - 22;
    while (at > 0 && GetU32(&Part[at]) != SigEnd) --at;
    return at;
  }

  qp::test::TempDir tmp{"qp-span"};
  std::string root;
  std::vector<std::string> errors;
};

}  // namespace

TEST_F(Span, SplitsIntoStandardSetsThatTheZipToolsJoin) {
  const std::string zip = Sample("t.zip");
  const auto original = ReadBytes(zip);
  struct Case {
    bool Compat;
    std::vector<std::string> Names;
  };
  for (const Case& c : {Case{true, {"set.z01", "set.z02", "set.zip"}},
                        Case{false, {"set001.zip", "set002.zip", "set003.zip"}}}) {
    SCOPED_TRACE(c.Compat ? "set.z01 ..." : "set001.zip ...");
    fs::remove_all(root + "/set");
    fs::create_directories(root + "/set");
    TZipKeeper k;
    Quiet(k);
    k.SetMaxVolumeSize(64 * 1024);
    k.SetSpanOptions(c.Compat ? SpanOpts{spCompatName} : SpanOpts{});
    ASSERT_EQ(k.WriteSpannedSet(zip, root + "/set/set.zip"), 0) << ::testing::PrintToString(errors);
    ASSERT_EQ(Parts(root + "/set"), c.Names);
    const auto first = ReadBytes(root + "/set/" + c.Names[0]);
    EXPECT_EQ(std::vector<uint8_t>(first.begin(), first.begin() + 4), (std::vector<uint8_t>{0x50, 0x4B, 0x07, 0x08}));

    // Joined by us from the last part: the archive we started from.
    std::string out = root + "/joined.zip";
    TZipKeeper j;
    Quiet(j);
    j.SetSpanOptions(k.SpanOptions());
    ASSERT_EQ(j.JoinSpannedSet(root + "/set/" + c.Names.back(), out), 0) << ::testing::PrintToString(errors);
    EXPECT_EQ(out, root + "/joined.zip");
    EXPECT_EQ(ReadBytes(out), original);
    if (!c.Compat) continue;

    // The standard set is what zip -s itself writes, and zip -s 0 joins it.
    fs::create_directories(root + "/zs");
    ASSERT_TRUE(kt::Zip(root, {"-s", "64k", zip, "--out", root + "/zs/set.zip"}));
    for (const std::string& n : c.Names)
      EXPECT_EQ(ReadBytes(root + "/set/" + n), ReadBytes(root + "/zs/" + n)) << n;
    ASSERT_TRUE(kt::Zip(root, {"-s", "0", root + "/set/set.zip", "--out", root + "/bytool.zip"}));
    EXPECT_TRUE(kt::UnzipOk(root + "/bytool.zip"));
  }
}

// Entries with data descriptors and names that differ only in case keep their own data.
TEST_F(Span, DescriptorsAndCaseTwinsSurviveSplitAndJoin) {
  const std::string zip = Sample("d.zip", true);
  const auto central = kt::Central(zip);
  ASSERT_TRUE(std::any_of(central.begin(), central.end(), [](auto& e) { return e.Header.Flags & 0x0008; }));
  TZipKeeper k;
  Quiet(k);
  k.SetMaxVolumeSize(64 * 1024);
  k.SetSpanOptions({spCompatName});
  ASSERT_EQ(k.WriteSpannedSet(zip, root + "/set/d.zip"), 0) << ::testing::PrintToString(errors);
  ASSERT_TRUE(kt::Zip(root, {"-s", "0", root + "/set/d.zip", "--out", root + "/bytool.zip"}));
  EXPECT_TRUE(kt::UnzipOk(root + "/bytool.zip"));
  std::string out = root + "/joined";
  ASSERT_EQ(k.JoinSpannedSet(root + "/set/d.zip", out), 0);
  EXPECT_EQ(out, root + "/joined.zip");
  EXPECT_EQ(ReadBytes(out), ReadBytes(zip));
}

TEST_F(Span, JoinsASetThatZipSplit) {
  const std::string zip = Sample("t.zip");
  fs::create_directories(root + "/zs");
  ASSERT_TRUE(kt::Zip(root, {"-s", "64k", zip, "--out", root + "/zs/set.zip"}));
  TZipKeeper k;
  Quiet(k);
  k.SetSpanOptions({spCompatName});
  std::string out = root + "/joined.zip";
  ASSERT_EQ(k.JoinSpannedSet(root + "/zs/set.zip", out), 0) << ::testing::PrintToString(errors);
  EXPECT_TRUE(kt::UnzipOk(out));
  std::map<std::string, uint32_t> want, got;
  for (const auto& e : kt::Central(zip)) want[e.Name] = e.Header.Crc;
  for (const auto& e : kt::Central(out)) got[e.Name] = e.Header.Crc;
  EXPECT_EQ(got, want);
  TZipDirInfo info;
  kt::Central(out, &info);
  EXPECT_EQ(info.End.EntriesThisDisk, info.End.EntriesTotal);
  EXPECT_EQ(info.End.ThisDisk, 0);
}

// A part that is shorter or longer than when the set was written moves the bytes of the
// entries read across it: the join fails and leaves no archive, never one with wrong data.
TEST_F(Span, APartOfTheWrongLengthFailsTheJoin) {
  const std::string zip = Sample("t.zip");
  TZipKeeper k;
  Quiet(k);
  k.SetMaxVolumeSize(64 * 1024);
  k.SetSpanOptions({spCompatName});
  ASSERT_EQ(k.WriteSpannedSet(zip, root + "/set/set.zip"), 0) << ::testing::PrintToString(errors);
  const auto first = ReadBytes(root + "/set/set.z01");
  for (const int change : {-100, 100}) {
    SCOPED_TRACE(change);
    std::vector<uint8_t> part = first;
    part.resize(part.size() + change, 0x55);
    WriteFile(root + "/set/set.z01", std::string(part.begin(), part.end()));
    errors.clear();
    std::string out = root + "/joined.zip";
    EXPECT_NE(k.JoinSpannedSet(root + "/set/set.zip", out), 0);
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(fs::exists(root + "/joined.zip"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(ZipKeeperMessage(ZK_DATA)), std::string::npos) << errors[0];
  }
}

// A part size below the minimum free space is the user's choice, not a full disk: the set is
// written on a roomy disk with the default minimum.
TEST_F(Span, PartsSmallerThanTheMinimumFreeSpaceAreWritten) {
  const std::string zip = Sample("t.zip");
  TZipKeeper k;
  Quiet(k);
  k.SetMaxVolumeSize(50000);
  k.SetSpanOptions({spCompatName});
  ASSERT_EQ(k.WriteSpannedSet(zip, root + "/set/set.zip"), 0) << ::testing::PrintToString(errors);
  const std::vector<std::string> names = Parts(root + "/set");
  ASSERT_GT(names.size(), 2u);
  for (const std::string& n : names) EXPECT_LE(fs::file_size(root + "/set/" + n), 50000u) << n;
  std::string out = root + "/joined.zip";
  ASSERT_EQ(k.JoinSpannedSet(root + "/set/set.zip", out), 0);
  EXPECT_EQ(ReadBytes(out), ReadBytes(zip));
}

// A part size too small for a header (or for the end record) cannot make a set: the header
// would lie across parts and the end record not whole at the end of the last one, so no
// reader, our join included, opens what was reported as made. The split fails instead.
TEST_F(Span, APartSizeTooSmallForAHeaderFailsTheSplit) {
  WriteFileMakingFolders(root + "/small/a.txt", "a small entry");
  const std::string zip = root + "/small.zip";
  ASSERT_TRUE(kt::Zip(root + "/small", {zip, "a.txt"}));
  for (int partSize : {1, 21, 30, 40}) {
    SCOPED_TRACE(partSize);
    TZipKeeper k;
    EXPECT_EQ(SplitCompat(k, zip, partSize, 1), -7);
    EXPECT_EQ(k.ErrCode(), ZK_NO_SPACE);
  }
}

// No header lies across two parts, whatever the part size: local headers with their name
// and extra field, central headers with name, extra field and comment, and the end record
// with the archive comment. The end record counts the central headers of its own part.
TEST_F(Span, NoHeaderIsSplitAcrossParts) {
  const std::string src = root + "/many";
  for (int i = 0; i < 40; ++i)
    WriteFileMakingFolders(src + "/" + std::string(150 + i, static_cast<char>('a' + i % 26)) + std::to_string(i),
                           RandomBytes(static_cast<size_t>(100 + 37 * i), static_cast<unsigned>(i)));
  const std::string zip = root + "/many.zip";
  ASSERT_TRUE(kt::Zip(src, {"-r", zip, "."}));
  ASSERT_EQ(kt::Run({"/bin/sh", "-c", "echo 'an archive comment' | /usr/bin/zip -qz \"$1\"", "sh", zip}), 0);
  for (int partSize : {1500, 2048, 2500, 3333, 4096}) {
    SCOPED_TRACE(partSize);
    TZipKeeper k;
    ASSERT_EQ(SplitCompat(k, zip, partSize, 1000), 0) << ::testing::PrintToString(errors);
    const std::vector<std::string> names = Parts(root + "/set");
    std::vector<std::vector<uint8_t>> parts;
    for (std::size_t i = 0; i + 1 < names.size(); ++i) parts.push_back(ReadBytes(root + "/set/" + names[i]));
    parts.push_back(ReadBytes(root + "/set/s.zip"));
    for (const auto& p : parts) EXPECT_LE(p.size(), static_cast<std::size_t>(partSize));
    const auto& last = parts.back();

    // The end record and its comment are whole in the last part.
    std::size_t endAt = last.size() - 22;
    while (endAt > 0 && GetU32(&last[endAt]) != SigEnd) --endAt;
    ASSERT_EQ(GetU32(&last[endAt]), SigEnd);
    EndOfCentralDir end;
    end.Load(&last[endAt]);
    EXPECT_EQ(end.ThisDisk, parts.size() - 1);
    EXPECT_GT(end.CommentLength, 0);
    EXPECT_EQ(endAt + 22 + end.CommentLength, last.size());

    // Central headers, each whole in one part, walked from where the end record says.
    std::size_t disk = end.CentralDirDisk, at = end.CentralDirOffset;
    int onLast = 0;
    for (int n = 0; n < end.EntriesTotal; ++n) {
      if (at == parts[disk].size()) {
        ++disk;
        at = 0;
      }
      ASSERT_LT(disk, parts.size());
      const auto& p = parts[disk];
      ASSERT_LE(at + 46, p.size()) << "central header " << n << " split";
      CentralFileHeader c;
      c.Load(&p[at]);
      ASSERT_EQ(c.Signature, SigCentral);
      ASSERT_LE(at + 46 + c.NameLength + c.ExtraLength + c.CommentLength, p.size()) << "central header " << n;
      onLast += disk == parts.size() - 1;
      // Its local header is whole in its own part.
      const auto& lp = parts[c.DiskStart];
      ASSERT_LE(c.LocalHeaderOffset + 30u, lp.size());
      LocalFileHeader l;
      l.Load(&lp[c.LocalHeaderOffset]);
      ASSERT_EQ(l.Signature, SigLocal);
      EXPECT_LE(c.LocalHeaderOffset + 30u + l.NameLength + l.ExtraLength, lp.size()) << "local header " << n;
      at += 46 + c.NameLength + c.ExtraLength + c.CommentLength;
    }
    EXPECT_EQ(end.EntriesThisDisk, onLast);

    std::string out = root + "/joined.zip";
    ASSERT_EQ(k.JoinSpannedSet(root + "/set/s.zip", out), 0);
    EXPECT_EQ(ReadBytes(out), ReadBytes(zip));
  }
}

// Where the end record and the archive comment no longer fit beside the last central
// header, the header goes on with them: a last part holding the end record alone has it at
// its first byte, and zip -s 0 does not join such a set. The archive is made from a fixed
// list of names, so its layout does not depend on the order a folder is read in.
TEST_F(Span, TheEndRecordNeverStandsAloneInAPart) {
  const std::string src = root + "/few";
  std::vector<std::string> args{root + "/few.zip"};
  for (int i = 0; i < 12; ++i) {
    const std::string name = std::string(60 + 7 * i, static_cast<char>('a' + i)) + std::to_string(i);
    WriteFileMakingFolders(src + "/" + name, RandomBytes(static_cast<size_t>(90 + 23 * i), static_cast<unsigned>(i)));
    args.push_back(name);
  }
  const std::string zip = root + "/few.zip";
  ASSERT_TRUE(kt::Zip(src, args));
  ASSERT_EQ(kt::Run({"/bin/sh", "-c", "echo 'an archive comment' | /usr/bin/zip -qz \"$1\"", "sh", zip}), 0);
  const auto original = ReadBytes(zip);
  int carried = 0;
  for (int partSize = 700; partSize <= 1400; partSize += 3) {
    SCOPED_TRACE(partSize);
    TZipKeeper k;
    ASSERT_EQ(SplitCompat(k, zip, partSize, 100), 0) << ::testing::PrintToString(errors);
    const auto last = ReadBytes(root + "/set/s.zip");
    ASSERT_GE(last.size(), 22u);
    ASSERT_NE(GetU32(&last[0]), SigEnd) << "the end record stands alone";
    EndOfCentralDir end;
    end.Load(&last[EndRecordAt(last)]);
    ASSERT_EQ(end.Signature, SigEnd);
    std::string out = root + "/joined.zip";
    ASSERT_EQ(k.JoinSpannedSet(root + "/set/s.zip", out), 0) << ::testing::PrintToString(errors);
    ASSERT_EQ(ReadBytes(out), original);
    // The last header went over for the end record's sake (alone it fitted on the part
    // before): the tools join this set too.
    if (end.ThisDisk == 0 || end.EntriesThisDisk != 1 || GetU32(&last[0]) != SigCentral) continue;
    CentralFileHeader c;
    c.Load(&last[0]);
    const auto before = fs::file_size(root + "/set/" + Numbered("s.z", end.ThisDisk));
    if (before + 46u + c.NameLength + c.ExtraLength + c.CommentLength > static_cast<std::uintmax_t>(partSize)) continue;
    ++carried;
    fs::remove(root + "/bytool.zip");
    ASSERT_TRUE(kt::Zip(root, {"-s", "0", root + "/set/s.zip", "--out", root + "/bytool.zip"}));
    EXPECT_TRUE(kt::UnzipOk(root + "/bytool.zip"));
  }
  EXPECT_GT(carried, 0) << "no part size made the last header go over";
}

// A set from elsewhere whose last part is the end record alone, at its first byte, counting
// no headers of its own: the joiner finds it there.
TEST_F(Span, JoinsASetWhoseLastPartIsTheEndRecordAlone) {
  const std::string zip = Sample("t.zip");
  ASSERT_EQ(kt::Run({"/bin/sh", "-c", "echo 'an archive comment' | /usr/bin/zip -qz \"$1\"", "sh", zip}), 0);
  TZipKeeper k;
  Quiet(k);
  k.SetMaxVolumeSize(64 * 1024);
  k.SetSpanOptions({spCompatName});
  ASSERT_EQ(k.WriteSpannedSet(zip, root + "/set/s.zip"), 0) << ::testing::PrintToString(errors);
  // The end record and comment move from s.zip to a new last part of their own.
  auto last = ReadBytes(root + "/set/s.zip");
  const std::size_t endAt = EndRecordAt(last);
  ASSERT_EQ(GetU32(&last[endAt]), SigEnd);
  EndOfCentralDir end;
  end.Load(&last[endAt]);
  const std::vector<uint8_t> comment(last.begin() + static_cast<std::ptrdiff_t>(endAt) + 22, last.end());
  last.resize(endAt);
  WriteFile(root + "/set/" + Numbered("s.z", end.ThisDisk + 1), last);
  end.ThisDisk = static_cast<uint16_t>(end.ThisDisk + 1);
  end.EntriesThisDisk = 0;
  uint8_t raw[EndOfCentralDir::Size];
  end.Store(raw);
  std::string alone(reinterpret_cast<const char*>(raw), sizeof raw);
  alone.append(comment.begin(), comment.end());
  WriteFile(root + "/set/s.zip", alone);

  std::string out = root + "/joined.zip";
  ASSERT_EQ(k.JoinSpannedSet(root + "/set/s.zip", out), 0) << ::testing::PrintToString(errors);
  EXPECT_EQ(ReadBytes(out), ReadBytes(zip));
  EXPECT_TRUE(kt::UnzipOk(out));
}

// A removable drive: every part is asked for through the engine host (or OnGetNextDisk),
// and Cancel or an abort ends the run with 11007.
TEST_F(Span, DiskPromptsAreAnsweredByScript) {
  const std::string zip = Sample("t.zip");
  FakeDisks disks;
  disks.Drives[root + "/fd"] = FakeDrive{DRIVE_REMOVABLE, true, true, {"", 1, 255, 0, "vfat"}, 1 << 30, 1457664};
  disks.Drives[root] = FakeDrive{DRIVE_FIXED, true, true, {"", 2, 255, 0, "ext4"}, 1 << 30, 1 << 30};
  fs::create_directories(root + "/fd");
  kt::ScriptedHost host;
  host.Replies.assign(3, embOK);
  TZipKeeper k;
  k.SetMaxVolumeSize(64 * 1024);
  k.SetSpanOptions({spCompatName});
  ASSERT_EQ(k.WriteSpannedSet(zip, root + "/fd/set.zip"), 0) << k.Message();
  ASSERT_EQ(host.Asked.size(), 3u);
  EXPECT_EQ(host.Asked[0].Text, "Please insert disk volume 1 of 3\nin drive: " + root + "/fd");
  EXPECT_EQ(host.Asked[2].Text, "Please insert disk volume 3 of 3\nin drive: " + root + "/fd");
  EXPECT_EQ(host.Asked[0].Buttons, unsigned{embOK | embCancel});
  EXPECT_EQ(Parts(root + "/fd").size(), 3u);

  // Reading: only the last disk is in the drive; each other part is brought in when asked.
  fs::rename(root + "/fd", root + "/stash");
  fs::create_directories(root + "/fd");
  fs::copy_file(root + "/stash/set.zip", root + "/fd/set.zip");
  std::vector<int> asked;
  TZipKeeper j;
  j.SetSpanOptions({spCompatName});
  j.OnGetNextDisk = [&](TObject*, int DiskSeqNo, int DiskTotal, const std::string& Drive, bool& Abort) {
    EXPECT_EQ(DiskTotal, 3);
    EXPECT_EQ(Drive, root + "/fd");
    asked.push_back(DiskSeqNo);
    char n[8];
    std::snprintf(n, sizeof n, "%02d", DiskSeqNo);
    fs::copy_file(root + "/stash/set.z" + std::string(n), root + "/fd/set.z" + std::string(n));
    Abort = false;
  };
  std::string out = root + "/joined.zip";
  ASSERT_EQ(j.JoinSpannedSet(root + "/fd/set.zip", out), 0) << j.Message();
  EXPECT_EQ(asked, (std::vector<int>{1, 2}));
  EXPECT_EQ(ReadBytes(out), ReadBytes(zip));

  // Cancel in the host's box, an abort from the event, and no one to ask.
  struct Case {
    const char* Name;
    bool Event;
    bool Unattended;
    int Code;
  };
  for (const Case& c : {Case{"box", false, false, ZK_CANCELED}, Case{"event", true, false, ZK_CANCELED},
                        Case{"unattended", false, true, ZK_UNATTENDED}}) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(root + "/fd2");
    fs::create_directories(root + "/fd2");
    disks.Drives[root + "/fd2"] = disks.Drives[root + "/fd"];
    host.Replies = {embOK};
    TZipKeeper x;
    x.SetUnattended(c.Unattended);
    x.SetMaxVolumeSize(64 * 1024);
    if (c.Event) x.OnGetNextDisk = [](TObject*, int DiskSeqNo, int, const std::string&, bool& Abort) { Abort = DiskSeqNo == 2; };
    EXPECT_EQ(x.WriteSpannedSet(zip, root + "/fd2/set.zip"), -7);
    EXPECT_EQ(x.ErrCode(), c.Code);
  }
}

TEST_F(Span, ExistingPartsAndFullDisksAreAskedAbout) {
  const std::string zip = Sample("t.zip");
  struct Case {
    TZipDiskAction Reply;
    int Result;
  };
  for (const Case& c : {Case{zdaCancel, -7}, Case{zdaOk, 0}}) {
    fs::remove_all(root + "/set");
    fs::create_directories(root + "/set");
    WriteFile(root + "/set/set.z02", "precious");
    std::vector<TZipDiskStatus> seen;
    TZipKeeper k;
    Quiet(k);
    k.SetUnattended(false);
    k.SetMaxVolumeSize(64 * 1024);
    k.SetSpanOptions({spCompatName});
    k.OnStatusDisk = [&](TObject*, int Previous, const std::string& File, TZipDiskStatus Status, TZipDiskAction& A) {
      EXPECT_EQ(Previous, 2);
      EXPECT_EQ(File, root + "/set/set.z02");
      seen.push_back(Status);
      A = c.Reply;
    };
    EXPECT_EQ(k.WriteSpannedSet(zip, root + "/set/set.zip"), c.Result);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].Contains(zdsSameFileName));
    if (c.Reply == zdaCancel) {
      EXPECT_EQ(k.ErrCode(), ZK_CANCELED);
      EXPECT_EQ(qp::test::ReadFile(root + "/set/set.z02"), "precious");
    }
  }
  EXPECT_TRUE(kt::Zip(root, {"-s", "0", root + "/set/set.zip", "--out", root + "/bytool.zip"}));

  // A drive with less room than MinFreeVolumeSize: the new part is deleted again.
  FakeDisks disks;
  disks.Drives[root + "/tiny"] = FakeDrive{DRIVE_FIXED, true, true, {}, 1000, 1 << 20};
  fs::create_directories(root + "/tiny");
  TZipKeeper k;
  Quiet(k);
  k.SetUnattended(false);
  std::vector<TZipDiskStatus> seen;
  k.OnStatusDisk = [&](TObject*, int, const std::string&, TZipDiskStatus S, TZipDiskAction& A) {
    seen.push_back(S);
    A = zdaCancel;
  };
  EXPECT_EQ(k.WriteSpannedSet(zip, root + "/tiny/set.zip"), -7);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].Contains(zdsNotEnoughSpace));
  EXPECT_TRUE(fs::is_empty(root + "/tiny"));
}

TEST_F(Span, ArchivesThatCannotBeSplitAreRefused) {
  WriteFileMakingFolders(root + "/src/a.txt", "a");
  ASSERT_TRUE(kt::Zip(root + "/src", {"-fz", root + "/z64.zip", "a.txt"}));
  TZipKeeper k;
  Quiet(k);
  k.SetMaxVolumeSize(64 * 1024);
  EXPECT_EQ(k.WriteSpannedSet(root + "/z64.zip", root + "/set/z.zip"), -7);
  EXPECT_EQ(k.ErrCode(), ERR_UNSUPPORTED_OPERATION);
  EXPECT_EQ(k.WriteSpannedSet(root + "/missing.zip", root + "/set/z.zip"), -7);
  EXPECT_EQ(k.ErrCode(), ZK_INPUT_MISSING);
  // A missing part ends a join with an error instead of waiting for it.
  const std::string zip = Sample("t.zip");
  k.SetSpanOptions({spCompatName});
  ASSERT_EQ(k.WriteSpannedSet(zip, root + "/set/t.zip"), 0);
  fs::remove(root + "/set/t.z02");
  std::string out = root + "/j.zip";
  EXPECT_EQ(k.JoinSpannedSet(root + "/set/t.zip", out), -7);
  EXPECT_EQ(out, "");
  EXPECT_FALSE(fs::exists(root + "/j.zip"));
}
