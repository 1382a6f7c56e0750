// A scripted format extractor over entries held in memory, driving the extraction driver's
// per-entry steps in the order a real format loop does.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "crypto/core/qpprim.h"
#include "engine/io/Streams.h"
#include "engine/read/UnBase.h"

struct FakeEntry {
  FakeEntry(std::string AName, std::string AData = "", bool AFolder = false, std::string APassword = "",
            bool ABadCrc = false, bool AInvertedCrc = false, uint32_t AAttributes = 0x20)
      : Name(std::move(AName)), Data(std::move(AData)), Folder(AFolder), Password(std::move(APassword)),
        BadCrc(ABadCrc), InvertedCrc(AInvertedCrc), Attributes(AAttributes) {}
  std::string Name;
  std::string Data;
  bool Folder = false;
  std::string Password;       // non-empty: a traditionally encrypted entry with this password
  bool BadCrc = false;        // the stored CRC does not fit the data
  bool InvertedCrc = false;   // the stored CRC is the complement of the right one
  uint32_t Attributes = 0x20;
  uint8_t HostByte = 0;
  uint32_t DosDate = 0x5A8C6000;  // 2025-04-12 12:00:00
  std::string LinkTarget;     // non-empty: a symbolic link entry
};

inline uint32_t Crc32Of(const std::string& s) { return qp::prim::Crc32Update(0, s.data(), s.size()); }

class TFakeExtractor : public TUnBase {
 public:
  // The type as a format's own recognition stores it (the fake archive has none to detect).
  using TZipCommon::AssignArcType;
  std::vector<FakeEntry> Entries;
  int ListedCount = 0;

  // The entry's password fits when it equals Password (the header bytes are not used).
  bool CheckPassword(const uint8_t* /*EncryptionHeader*/) override {
    return !FCurrentPassword.empty() && Password() == FCurrentPassword;
  }

  void ExtractAll(TStream* /*Stream*/, int /*Arg*/) override {
    // Listing pass: entries wanted by the masks, with their sizes in the run totals.
    std::vector<const FakeEntry*> kept;
    int64_t total = 0;
    for (const FakeEntry& e : Entries) {
      if (!FileSpecMatch(e.Name)) continue;
      kept.push_back(&e);
      total += static_cast<int64_t>(e.Data.size());
    }
    ListedCount = static_cast<int>(kept.size());
    SetRunTotal(total);
    SetBytesRemaining(total);
    // Extraction pass.
    for (const FakeEntry* e : kept) {
      if (GetCancel() || RunStopped()) break;
      SetEntryAttributes(e->Attributes);
      SetEntryHostByte(e->HostByte);
      SetEntryEncryption(e->Password.empty() ? emNone : emZip_V2);
      FCurrentPassword = e->Password;
      SetCurrentFileName(e->Name);
      const int64_t packed = static_cast<int64_t>(e->Data.size()) + (e->Password.empty() ? 0 : 12);
      if (!DoBeginFile(e->Folder)) {
        SkipEntryHook(packed);
        continue;
      }
      if (e->Folder) {
        if (WritesFiles() && CreateStoredDirs()) CreateOutputFolder(OutFileName());
        continue;
      }
      if (!e->LinkTarget.empty()) {
        if (WritesFiles()) CreateOutputLink(OutFileName(), e->LinkTarget);
        continue;
      }
      TMemoryStream32 data;
      if (!e->Password.empty()) data.Write("HEADER12BYTE", 12);
      if (!e->Data.empty()) data.Write(e->Data.data(), static_cast<int32_t>(e->Data.size()));
      data.SetPosition(0);
      bool skipped = false;
      if (!e->Password.empty()) {
        if (PasswordFailed() || !ReadPassword(data)) skipped = true;
      }
      TUnBaseOutput out;
      if (!OpenEntryOutput(out, WritesFiles() ? OutFileName() : e->Name, e->Name)) {
        SkipEntryHook(packed);
        continue;
      }
      uint32_t expected = Crc32Of(e->Data);
      if (e->BadCrc) expected ^= 0x00010000u;
      if (e->InvertedCrc) expected = ~expected;
      if (skipped) {
        SkipEntryHook(packed);
        Crc32Val = 1;
        expected = 0x12345678;
      } else {
        Crc32Val = 0xFFFFFFFFu;
        CurrentEntry().PackedSize = static_cast<int64_t>(e->Data.size());
        UnstoreEntry(data, out, 32);
        SetOutputFileTime(out, OutFileName(), e->Attributes, e->DosDate);
      }
      DoEndFile(32, expected);
    }
  }

 private:
  std::string FCurrentPassword;
};
