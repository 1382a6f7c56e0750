// The gzip writer: one gzip member (RFC 1952) per source file, one output file per member.
// Each output is written beside its target and put over it only when complete, so a failed
// or cancelled file leaves the old target as it was and never a part of a member.
#pragma once

#include <cstdint>
#include <string>

#include "engine/io/Streams.h"
#include "engine/write/CompBase.h"

// A member's header: the deflate method, the name Stored (none when empty) and MTime (Unix
// seconds; 0 outside 32 bits). Empty marks a member of no data.
std::string GzipMemberHeader(const std::string& Stored, int64_t MTime, bool Empty);
// A member's 8-byte trailer: the data's CRC-32 and its size modulo 2^32.
void GzipMemberTrailer(uint8_t* Out, uint32_t Crc, uint64_t Size);

class TGZip : public TCompBase {
 public:
  TGZip();
  ~TGZip() override;

  TGZipExt Extension() const { return FExtension; }
  void SetExtension(TGZipExt Value) { FExtension = Value; }
  // "/" for "\", and DefaultExt appended to a name without extension.
  void SetArchiveFile(const std::string& Value) override;

  // (Sender, target, the source's date, var OverwriteMode) when a target exists.
  TOnFileExists OnFileExists;

  // Compresses every file FileSpec selects; returns the number of members written.
  int Compress() override;
  using TCompBase::CompressFile;
  // Writes Source into the gzip file Target; True when written. Stored is the member's name,
  // MTime its modification time (Unix seconds).
  bool CompressFile(const std::string& Source, const std::string& Target, const std::string& Stored, int64_t MTime);
  // The member's bytes: header, deflate data (an empty source gives the empty final block),
  // CRC-32 and size. True on success.
  bool WriteMember(TStream32& Source, TStream& Target, const std::string& Stored, int64_t MTime);
  // The deflate data of all of Source on Threads workers (WorkerThreads; 1 keeps the single
  // stream of the reference encoder's bytes). True when written.
  bool DeflateOnThreads(TStream32& Source, TStream& Target, int Threads, uint32_t& Crc);
  // "Stored" for 0, the deflate name for 8, "Unknown" otherwise.
  static std::string GetMethodName(int Method);
  // The target of Source by the naming rule of Extension (Target as chosen before the rule).
  static std::string TargetName(const std::string& Source, const std::string& Target, TGZipExt Extension,
                                const std::string& DefaultExt);

 protected:
  int LocalHeaderSize() override { return 0; }

 private:
  TGZipExt FExtension = exAppendGZ;
  bool FSourceShort = false;  // the last member's source gave other than its size
};
